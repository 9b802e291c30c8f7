// The bridge on its real port, driven by real clients: curl and a raw socket. These cases hold
// the port one at a time (a ctest resource lock), since the native messaging host and the
// extension know only this port.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/bridge_secret.h"
#include "bridge/extension_drain.h"
#include "bridge_server/bridge_server.h"
#include "platform/command_runner.h"
#include "store/database.h"
#include "store/write_queue.h"
#include "testing/fake_clock.h"
#include "testing/raw_http_client.h"
#include "testing/scoped_env.h"
#include "testing/temp_home.h"
#include "testing/write_queue_wait.h"

namespace vesperly {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::RawHttpClient;

const std::string kExtension = "chrome-extension://abcdefghijklmnopabcdefghijklmnop";

struct Response {
  std::string status_line;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

Response parse_response(const std::string& raw) {
  Response r;
  size_t head_end = raw.find("\r\n\r\n");
  if (head_end == std::string::npos) return r;
  std::string head = raw.substr(0, head_end);
  r.body = raw.substr(head_end + 4);
  size_t line_end = head.find("\r\n");
  r.status_line = head.substr(0, line_end);
  while (line_end != std::string::npos) {
    size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    std::string line = head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
    size_t colon = line.find(':');
    r.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
  }
  return r;
}

std::string header(const Response& r, const std::string& name) {
  for (const auto& [key, value] : r.headers) {
    if (key == name) return value;
  }
  return "(absent)";
}

class BridgePortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ensure_db_connections(app_).ok());
    ASSERT_TRUE(start_write_queue(app_).ok());
    clock_.set_now_ms(now_ms());
    secret_ = current_bridge_secret(app_, clock_);
    std::promise<uint16_t> bound;
    BridgeServerOptions options;
    options.read_deadline = kDeadline;
    options.adjust_context = [this](BridgeContext& context) { context.clock = &clock_; };
    options.on_listening = [&bound](uint16_t port) { bound.set_value(port); };
    ASSERT_TRUE(start_extension_bridge(app_, options).ok());
    auto port = bound.get_future();
    ASSERT_EQ(port.wait_for(10s), std::future_status::ready) << "the bridge did not bind";
    ASSERT_EQ(port.get(), BRIDGE_PORT);
  }
  void TearDown() override {
    stop_extension_bridge(app_);
    app_.stop();
  }

  // One request on its own connection, closed by the server after the reply.
  Response raw(const std::string& method, const std::string& target,
               std::vector<std::string> headers, const std::string& body = "") {
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:47391\r\n";
    for (const std::string& h : headers) request += h + "\r\n";
    if (!body.empty() || method == "POST") request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    request += "Connection: close\r\n\r\n" + body;
    RawHttpClient client(BRIDGE_PORT);
    EXPECT_TRUE(client.send(request));
    return parse_response(client.read_to_end().value_or(""));
  }

  Response curl(std::vector<std::string> args, const std::string& target) {
    std::vector<std::string> all = {"-sS", "-i", "--max-time", "30", "-H", "Expect:"};
    all.insert(all.end(), args.begin(), args.end());
    all.push_back("http://127.0.0.1:47391" + target);
    Result<CommandOutput> ran = run_command("curl", all, {.timeout = 40s});
    EXPECT_TRUE(ran.ok());
    std::string out = ran.ok() ? ran->stdout_text : "";
    // Interim answers (100 Continue) come first; the last head is the reply.
    size_t last = out.rfind("HTTP/1.1 ");
    return parse_response(last == std::string::npos ? out : out.substr(last));
  }

  std::string secret_header() const { return "X-Bridge-Secret: " + secret_; }

  json post_blocks(const json& blocks) {
    return json::parse(raw("POST", "/blocks", {secret_header()}, json{{"blocks", blocks}}.dump()).body);
  }

  json block(const std::string& id, int64_t started) const {
    return {{"localBlockId", id}, {"startedAtMs", started}, {"endedAtMs", started + 60'000},
            {"day", "2025-01-01"}, {"title", "t"}};
  }

  static constexpr std::chrono::milliseconds kDeadline{5'000};
  test::TempHome home_;
  test::ScopedEnv origins_{"VESPERLY_EXTENSION_ALLOWED_ORIGINS", kExtension};
  AppHandle app_;
  test::FakeClock clock_;
  std::string secret_;
};

TEST_F(BridgePortTest, ping_answers_with_the_six_headers_in_order) {
  Response r = raw("GET", "/ping", {});
  EXPECT_EQ(r.status_line, "HTTP/1.1 200 OK");
  ASSERT_GE(r.headers.size(), 6u);
  std::vector<std::string> names;
  for (size_t i = 0; i < 6; ++i) names.push_back(r.headers[i].first);
  EXPECT_EQ(names, (std::vector<std::string>{"Access-Control-Allow-Origin", "Access-Control-Allow-Methods",
                                             "Access-Control-Allow-Headers", "Access-Control-Max-Age",
                                             "Content-Type", "Vary"}));
  EXPECT_EQ(r.body, R"({"alive":true})");
  EXPECT_EQ(curl({}, "/ping").body, R"({"alive":true})");
}

TEST_F(BridgePortTest, the_secret_header_is_matched_by_name_in_any_case_and_by_every_byte) {
  std::string first = secret_, last = secret_;
  first.front() = first.front() == 'a' ? 'b' : 'a';
  last.back() = last.back() == 'a' ? 'b' : 'a';
  const std::string status = R"({"type":"status"})";
  struct Row {
    const char* name;
    std::string method, target;
    std::vector<std::string> headers;
    std::string body;
    int status;
  } rows[] = {
      {"ping with a query, no secret", "GET", "/ping?x=1", {}, "", 403},
      {"blocks without secret", "POST", "/blocks", {}, R"({"blocks":[]})", 403},
      {"header name in mixed case", "POST", "/native", {"x-BRIDGE-secret: " + secret_}, status, 200},
      {"second header matches", "POST", "/native", {"X-Bridge-Secret: wrong", "X-Bridge-Secret: " + secret_}, status, 200},
      {"first byte differs", "POST", "/native", {"X-Bridge-Secret: " + first}, status, 403},
      {"last byte differs", "POST", "/native", {"X-Bridge-Secret: " + last}, status, 403},
      {"empty secret", "POST", "/native", {"X-Bridge-Secret: "}, status, 403},
  };
  for (const Row& row : rows) {
    Response r = raw(row.method, row.target, row.headers, row.body);
    EXPECT_EQ(r.status_line.substr(9, 3), std::to_string(row.status)) << row.name << ": " << r.body;
  }
  // curl as a client would send it.
  Response via_curl = curl({"-H", "x-bridge-SECRET: " + secret_, "--data-binary", status}, "/native");
  EXPECT_EQ(json::parse(via_curl.body)["bridgeSecret"], secret_);
}

TEST_F(BridgePortTest, cors_echoes_only_allowed_origins) {
  struct Row {
    std::string origin;
    std::string allowed;
  } rows[] = {
      {"http://localhost", "http://localhost"},
      {"http://127.0.0.1:5173", "http://127.0.0.1:5173"},
      {kExtension, kExtension},
      {kExtension + "/", kExtension + "/"},
      {"http://127.0.0.1.evil.test", "http://127.0.0.1"},
      {"http://LOCALHOST", "http://127.0.0.1"},
  };
  for (const Row& row : rows) {
    Response options = curl({"-X", "OPTIONS", "-H", "Origin: " + row.origin}, "/blocks");
    EXPECT_EQ(options.status_line, "HTTP/1.1 204 No Content") << row.origin;
    EXPECT_EQ(header(options, "Access-Control-Allow-Origin"), row.allowed) << row.origin;
    Response refused = raw("POST", "/blocks", {"Origin: " + row.origin});
    EXPECT_EQ(header(refused, "Access-Control-Allow-Origin"), row.allowed) << row.origin;
  }
}

TEST_F(BridgePortTest, an_oversized_declared_body_is_answered_413_without_being_sent) {
  RawHttpClient client(BRIDGE_PORT);
  client.send("POST /enrich HTTP/1.1\r\nHost: 127.0.0.1:47391\r\n" + secret_header() +
              "\r\nContent-Length: 10485761\r\n\r\n");
  ASSERT_TRUE(client.readable_within(5s));
  Response r = parse_response(client.read_response().value_or(""));
  EXPECT_EQ(r.status_line, "HTTP/1.1 413 Payload Too Large");
  EXPECT_EQ(r.body, R"({"error":"request body too large"})");
  EXPECT_EQ(extension_transport_status(app_).kind, ExtensionTransportMode::Kind::kHttp);
}

TEST_F(BridgePortTest, a_chunked_body_past_the_limit_is_refused) {
  home_.write_file("big.json", std::string(11 * 1024 * 1024, ' '));
  Response r = curl({"-H", secret_header(), "-H", "Transfer-Encoding: chunked", "--data-binary",
                     "@" + (home_.home() / "big.json").string()},
                    "/enrich");
  EXPECT_EQ(r.status_line, "HTTP/1.1 413 Payload Too Large");
  EXPECT_EQ(r.body, R"({"error":"request body too large"})");
  // Exactly the limit is read and handled.
  std::string limit = R"({"title":")" + std::string(BRIDGE_MAX_BODY_BYTES - 12, 'x') + R"("})";
  ASSERT_EQ(limit.size(), BRIDGE_MAX_BODY_BYTES);
  home_.write_file("limit.json", limit);
  EXPECT_EQ(curl({"-H", secret_header(), "--data-binary", "@" + (home_.home() / "limit.json").string()},
                 "/enrich").body,
            R"({"accepted":true})");
}

TEST_F(BridgePortTest, a_stalled_client_is_answered_at_its_deadline_and_holds_up_no_one) {
  RawHttpClient stalled_body(BRIDGE_PORT);
  stalled_body.send("POST /blocks HTTP/1.1\r\nHost: 127.0.0.1:47391\r\n" + secret_header() +
                    "\r\nContent-Length: 100\r\n\r\n{\"blocks\":");
  RawHttpClient stalled_head(BRIDGE_PORT);
  stalled_head.send("GET /status HTTP/1.1\r\nHost: 127.0.0.1");
  // While both stall, others are served.
  Response ping = raw("GET", "/ping", {});
  EXPECT_EQ(ping.body, R"({"alive":true})");
  EXPECT_FALSE(stalled_body.readable_within(0ms));
  for (RawHttpClient* client : {&stalled_body, &stalled_head}) {
    std::optional<std::string> answer = client->read_to_end(kDeadline + 5s);
    ASSERT_TRUE(answer) << "not answered within the deadline";
    Response r = parse_response(*answer);
    EXPECT_EQ(r.status_line, "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(r.body, R"({"error":"failed to read body"})");
  }
}

TEST_F(BridgePortTest, a_page_reached_through_another_host_name_is_refused) {
  RawHttpClient client(BRIDGE_PORT);
  client.send("POST /native HTTP/1.1\r\nHost: rebound.evil.test:47391\r\n" + secret_header() +
              "\r\nContent-Length: 17\r\nConnection: close\r\n\r\n{\"type\":\"status\"}");
  Response r = parse_response(client.read_to_end().value_or(""));
  EXPECT_EQ(r.status_line, "HTTP/1.1 403 Forbidden");
  EXPECT_EQ(r.body, R"({"error":"invalid Host header"})");
}

TEST_F(BridgePortTest, the_sign_in_token_is_not_handed_out_over_http) {
  home_.write_file("macsim/keychain.json",
                   R"({"items":[{"account":"default","service":"vesperly-desktop-auth","secret":"tok"}]})");
  Response r = raw("POST", "/native", {secret_header()}, R"({"type":"auth-token"})");
  EXPECT_EQ(r.status_line, "HTTP/1.1 403 Forbidden");
  EXPECT_EQ(r.body, R"({"error":"auth-token is unavailable over HTTP relay"})");
}

TEST_F(BridgePortTest, block_intake_boundaries_with_their_skip_lines) {
  const int64_t t = 1'700'000'000'000;
  json blocks = json::array({
      block(std::string(256, 'a'), t),
      block(std::string(257, 'b'), t),
      block("early", 1'577'836'799'999),
      block("first-ms", 1'577'836'800'000),
      json(nullptr),
  });
  blocks[4] = block("as-text", t);
  blocks[4]["startedAtMs"] = "1700000000000";
  blocks.push_back(block("fraction", t));
  blocks[5]["endedAtMs"] = 1700000060000.5;
  blocks.push_back(block("domain-cut", t));
  blocks[6]["domain"] = std::string(254, 'd') + "\xe2\x82\xac";
  ::testing::internal::CaptureStderr();
  json reply = post_blocks(blocks);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(reply, json({{"accepted", 3}}));
  for (std::string line :
       {"[bridge] block 1: invalid localBlockId, skipping\n",
        "[bridge] block 2 (early): startedAtMs 1577836799999 out of range, skipping\n",
        "[bridge] block 4 (as-text): startedAtMs 0 out of range, skipping\n",
        "[bridge] block 5 (fraction): endedAtMs 0 out of range, skipping\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\nin:\n" << log;
  }
  drain_extension_blocks(app_);
  ASSERT_TRUE(test::flush_write_queue_patiently(app_));
  auto db = db_read_lock(app_);
  ASSERT_TRUE(db.ok());
  auto stmt = (*db)->prepare("SELECT local_block_id, domain FROM activity_blocks_local ORDER BY started_at_ms");
  ASSERT_TRUE(stmt.ok());
  std::vector<std::string> ids;
  std::string cut_domain;
  while (*stmt->step()) {
    ids.push_back(stmt->column_text(0));
    if (ids.back() == "domain-cut") cut_domain = stmt->column_text(1);
  }
  EXPECT_EQ(ids.size(), 3u);
  EXPECT_EQ(cut_domain, std::string(254, 'd'));
}

TEST_F(BridgePortTest, a_full_buffer_loses_nothing_it_accepted) {
  const int64_t t = 1'700'000'000'000;
  json first = json::array();
  for (int i = 0; i < 2000; ++i) first.push_back(block("a-" + std::to_string(i), t + i));
  EXPECT_EQ(post_blocks(first), json({{"accepted", 2000}}));
  json more = json::array();
  for (int i = 0; i < 20; ++i) more.push_back(block("b-" + std::to_string(i), t + 5000 + i));
  EXPECT_EQ(post_blocks(more), json({{"accepted", 20}}));
  drain_extension_blocks(app_);
  ASSERT_TRUE(test::flush_write_queue_patiently(app_));
  auto db = db_read_lock(app_);
  ASSERT_TRUE(db.ok());
  auto stmt = (*db)->prepare("SELECT COUNT(*) FROM activity_blocks_local");
  ASSERT_TRUE(stmt.ok() && *stmt->step());
  EXPECT_EQ(stmt->column_int64(0), 2020);
}

TEST_F(BridgePortTest, the_secret_is_renewed_at_a_week_of_age_and_not_by_a_clock_set_back) {
  const int64_t made = clock_.now_ms();
  auto presents = [this](const std::string& secret) {
    return raw("POST", "/native", {"X-Bridge-Secret: " + secret}, R"({"type":"status"})").status_line;
  };
  clock_.set_now_ms(made + (BRIDGE_SECRET_MAX_AGE_S - 1) * 1000);
  EXPECT_EQ(presents(secret_), "HTTP/1.1 200 OK");
  clock_.set_now_ms(made + BRIDGE_SECRET_MAX_AGE_S * 1000 + 999);
  EXPECT_EQ(presents(secret_), "HTTP/1.1 403 Forbidden");
  std::optional<std::string> stored = run_command_stdout(
      "security", {"find-generic-password", "-a", "bridge-secret", "-s", "com.vesperly.desktop", "-w"});
  ASSERT_TRUE(stored);
  EXPECT_NE(*stored, secret_);
  EXPECT_EQ(presents(*stored), "HTTP/1.1 200 OK");
  clock_.set_now_ms(made - 86'400'000);
  EXPECT_EQ(presents(*stored), "HTTP/1.1 200 OK");
}

}  // namespace
}  // namespace vesperly
