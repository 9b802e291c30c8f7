#include "bridge_server/bridge_routes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/bridge_secret.h"
#include "bridge/extension_state.h"
#include "testing/fake_clock.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;
constexpr int64_t kNowMs = 1'760'000'000'000;

ActivityBlock stored(const std::string& id, const std::string& source_type) {
  ActivityBlock b;
  b.local_block_id = id;
  b.source_type = source_type;
  b.started_at_ms = kNowMs - 1000;
  b.ended_at_ms = kNowMs;
  return b;
}

class BridgeRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_.app = app_;
    context_.state = &state_;
    context_.clock = &clock_;
    context_.blocks_range = [this](int64_t since, int64_t until, const BlockSink& out) -> Status {
      ranges_.emplace_back(since, until);
      if (blocks_error_) return Error{*blocks_error_};
      for (const ActivityBlock& b : blocks_) {
        if (!out(ActivityBlock(b))) break;
      }
      return Ok();
    };
    secret_ = current_bridge_secret(app_, clock_);
  }

  Headers with_secret(Headers extra = {}) const {
    Headers h = {{"Host", "127.0.0.1:47391"}, {"X-Bridge-Secret", secret_}};
    h.insert(h.end(), extra.begin(), extra.end());
    return h;
  }

  BridgeReply answer(const std::string& method, const std::string& target, Headers headers,
                     const std::string& body = "") {
    BridgeRequestHead head{method, target, std::move(headers), body.size()};
    return answer_bridge_request(head, body, context_);
  }
  BridgeReply native(const std::string& body) { return answer("POST", "/native", with_secret(), body); }

  ExtensionTransportMode::Kind transport() { return extension_transport_status(state_).kind; }

  test::TempHome home_;
  AppHandle app_;
  ExtensionState state_;
  test::FakeClock clock_{kNowMs};
  BridgeContext context_;
  std::string secret_;
  std::vector<ActivityBlock> blocks_;
  std::optional<std::string> blocks_error_;
  std::vector<std::pair<int64_t, int64_t>> ranges_;
};

TEST_F(BridgeRoutesTest, the_secret_is_tested_before_the_target) {
  struct Row {
    const char* name;
    const char* method;
    const char* target;
    bool secret;
    uint16_t status;
    const char* body;
  } rows[] = {
      {"ping", "GET", "/ping", false, 200, R"({"alive":true})"},
      {"ping with a query", "GET", "/ping?x=1", false, 403, R"({"error":"missing or invalid X-Bridge-Secret"})"},
      {"head ping", "HEAD", "/ping", false, 403, R"({"error":"missing or invalid X-Bridge-Secret"})"},
      {"head ping with secret", "HEAD", "/ping", true, 404, R"({"error":"not found"})"},
      {"post status", "POST", "/status", false, 403, R"({"error":"missing or invalid X-Bridge-Secret"})"},
      {"post status with secret", "POST", "/status", true, 404, R"({"error":"not found"})"},
      {"enrich without secret", "POST", "/enrich", false, 403, R"({"error":"missing or invalid X-Bridge-Secret"})"},
      {"trailing slash", "POST", "/blocks/", true, 404, R"({"error":"not found"})"},
      {"options", "OPTIONS", "/anything", false, 204, "null"},
      {"status without secret", "GET", "/status", false, 200, R"({"alive":true})"},
  };
  for (const Row& row : rows) {
    BridgeReply reply = answer(row.method, row.target,
                               row.secret ? with_secret() : Headers{{"Host", "127.0.0.1:47391"}});
    EXPECT_EQ(reply.status, row.status) << row.name;
    EXPECT_EQ(reply.body, row.body) << row.name;
  }
  EXPECT_EQ(transport(), ExtensionTransportMode::Kind::kNotConnected);
}

TEST_F(BridgeRoutesTest, status_with_a_valid_secret_records_http_and_a_wrong_one_changes_nothing) {
  BridgeReply wrong = answer("GET", "/status",
                             {{"Host", "localhost:47391"}, {"X-Bridge-Secret", "nope"},
                              {"Origin", "http://localhost:5173"}});
  EXPECT_EQ(wrong.body, R"({"alive":true})");
  EXPECT_EQ(wrong.headers[0].second, "http://localhost:5173");
  EXPECT_EQ(transport(), ExtensionTransportMode::Kind::kNotConnected);
  BridgeReply right = answer("GET", "/status", with_secret());
  EXPECT_EQ(right.body, R"({"connected":true,"deviceId":"IOPlatformUUID\" = \")" +
                            std::string("00000000-0000-0000-0000-000000000000") +
                            R"(","platform":"macos","version":"1.0.14"})");
  EXPECT_EQ(transport(), ExtensionTransportMode::Kind::kHttp);
}

TEST_F(BridgeRoutesTest, protected_routes_accept_only_this_bridge_as_host) {
  struct Row {
    const char* name;
    Headers hosts;
    bool accepted;
  } rows[] = {
      {"loopback and port", {{"Host", "127.0.0.1:47391"}}, true},
      {"localhost and port", {{"host", "localhost:47391"}}, true},
      {"loopback without port (the host program's form)", {{"Host", "127.0.0.1"}}, true},
      {"another port", {{"Host", "127.0.0.1:80"}}, false},
      {"a rebound name", {{"Host", "evil.test:47391"}}, false},
      {"a longer name", {{"Host", "localhost.evil.test:47391"}}, false},
      {"no host", {}, false},
      {"two hosts", {{"Host", "127.0.0.1:47391"}, {"Host", "evil.test"}}, false},
  };
  for (const Row& row : rows) {
    Headers headers = row.hosts;
    headers.emplace_back("X-Bridge-Secret", secret_);
    BridgeReply reply = answer("POST", "/native", headers, R"({"type":"nothing"})");
    EXPECT_EQ(reply.status, row.accepted ? 400 : 403) << row.name;
    if (!row.accepted) {
      EXPECT_EQ(reply.body, R"({"error":"invalid Host header"})") << row.name;
    }
  }
}

TEST_F(BridgeRoutesTest, native_messages_dispatch_on_their_type) {
  EXPECT_EQ(native("[]").body, R"({"error":"unknown type: "})");
  EXPECT_EQ(native(R"({"type":"Status"})").body, R"({"error":"unknown type: Status"})");
  BridgeReply token = native(R"({"type":"auth-token"})");
  EXPECT_EQ(token.status, 403);
  EXPECT_EQ(token.body, R"({"error":"auth-token is unavailable over HTTP relay"})");
  EXPECT_EQ(transport(), ExtensionTransportMode::Kind::kNotConnected);
  BridgeReply broken = native("{");
  EXPECT_EQ(broken.status, 400);
  EXPECT_EQ(broken.body.rfind(R"({"error":"invalid json: )", 0), 0u);

  auto status = nlohmann::json::parse(native(R"({"type":"status"})").body);
  EXPECT_EQ(status["bridgeSecret"], secret_);
  EXPECT_EQ(status["hasAuthToken"], false);
  EXPECT_EQ(status["platform"], "macos");
  EXPECT_EQ(transport(), ExtensionTransportMode::Kind::kNative);
  // The handlers see the params written back, also for a message without "data".
  EXPECT_EQ(native(R"({"type":"enrich","data":{"browserName":"Arc"}})").body, R"({"accepted":true})");
  EXPECT_EQ(native(R"({"type":"blocks","data":{"blocks":[]}})").body, R"({"accepted":0})");
}

TEST_F(BridgeRoutesTest, browser_blocks_since_reads_its_range_by_the_number_rules) {
  struct Row {
    const char* name;
    const char* message;
    std::optional<std::pair<int64_t, int64_t>> range;  // none: 400 invalid range
  } rows[] = {
      {"since as a text", R"({"type":"browser-blocks-since","sinceMs":"5"})", std::nullopt},
      {"since and until equal, inside data", R"({"type":"browser-blocks-since","data":{"since":1,"until":1}})", std::pair<int64_t, int64_t>{1, 1}},
      {"only since: until is now", R"({"type":"browser-blocks-since","since":7})", std::pair<int64_t, int64_t>{7, kNowMs}},
      {"unusable sinceMs is not replaced by since", R"({"type":"browser-blocks-since","sinceMs":1.5,"since":7})", std::nullopt},
      {"until before since", R"({"type":"browser-blocks-since","since":9,"until":8})", std::nullopt},
      {"since zero", R"({"type":"browser-blocks-since","since":0})", std::nullopt},
  };
  for (const Row& row : rows) {
    ranges_.clear();
    BridgeReply reply = native(row.message);
    if (!row.range) {
      EXPECT_EQ(reply.body, R"({"error":"invalid range"})") << row.name;
      EXPECT_TRUE(ranges_.empty()) << row.name;
    } else {
      EXPECT_EQ(reply.status, 200) << row.name;
      ASSERT_EQ(ranges_.size(), 1u) << row.name;
      EXPECT_EQ(ranges_[0], *row.range) << row.name;
    }
  }
}

TEST_F(BridgeRoutesTest, browser_blocks_since_returns_only_exact_browser_blocks_or_the_store_error) {
  blocks_ = {stored("a", "browser"), stored("b", "Browser"), stored("c", "browser "),
             stored("d", "app"), stored("e", "browser")};
  auto reply = nlohmann::json::parse(native(R"({"type":"browser-blocks-since","since":1})").body);
  ASSERT_EQ(reply["blocks"].size(), 2u);
  EXPECT_EQ(reply["blocks"][0]["localBlockId"], "a");
  EXPECT_EQ(reply["blocks"][1]["localBlockId"], "e");
  blocks_error_ = "list_local_blocks_range_prepare: no such table";
  BridgeReply failed = native(R"({"type":"browser-blocks-since","since":1})");
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.body, R"({"error":"list_local_blocks_range_prepare: no such table"})");
}

TEST_F(BridgeRoutesTest, an_oversized_declared_body_is_refused_after_the_transport_is_noted) {
  BridgeRequestHead head{"POST", "/enrich", with_secret(), BRIDGE_MAX_BODY_BYTES + 1};
  RouteDecision decision = route_bridge_request(head, context_);
  ASSERT_TRUE(decision.reply);
  EXPECT_EQ(decision.reply->status, 413);
  EXPECT_EQ(decision.reply->body, R"({"error":"request body too large"})");
  EXPECT_EQ(transport(), ExtensionTransportMode::Kind::kHttp);
  head.content_length = BRIDGE_MAX_BODY_BYTES;
  EXPECT_EQ(route_bridge_request(head, context_).body_route, BodyRoute::kEnrich);
}

}  // namespace
}  // namespace vesperly
