#include "bridge/native_http_relay.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <ostream>
#include <string>

#include "testing/https_test_server.h"
#include "testing/parsed_json.h"
#include "testing/scoped_env.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

constexpr const char* kGatewayVariable = "VESPERLY_TELEMETRY_GATEWAY_HOSTS";

std::string response(const std::string& status_line, const std::vector<std::string>& headers,
                     const std::string& body) {
  std::string out = "HTTP/1.1 " + status_line + "\r\n";
  for (const auto& h : headers) out += h + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  return out + body;
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The relay's end of its open connection to `port`, seen from inside this process:
// "close-on-exec", "inherited by children", or "not found".
std::string client_end_of_connection_to(int port) {
  char remote[16];
  std::snprintf(remote, sizeof remote, ":%04X", port);
  std::istringstream lines(read_text("/proc/self/net/tcp"));
  std::string line, inode;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string slot, local, peer, skip;
    fields >> slot >> local >> peer;
    if (peer.size() < 5 || peer.substr(peer.size() - 5) != remote) continue;
    for (int i = 0; i < 6; ++i) fields >> skip;
    std::string candidate;
    fields >> candidate;
    if (candidate != "0") inode = candidate;  // 0: a closed connection waiting out its time
  }
  if (inode.empty()) return "not found";
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path(), ec).string() != "socket:[" + inode + "]") {
      continue;
    }
    std::istringstream info(read_text("/proc/self/fdinfo/" + entry.path().filename().string()));
    for (std::string key, value; info >> key >> value;) {
      if (key == "flags:") {
        return (std::stoul(value, nullptr, 8) & O_CLOEXEC) ? "close-on-exec"
                                                           : "inherited by children";
      }
    }
  }
  return "not found";
}

std::string request_line(const test::ReceivedRequest& request) {
  return request.head.substr(0, request.head.find("\r\n"));
}

class RelayExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.ok()) << "the test server could not start";
  }

  static std::optional<std::string> serve(const test::ReceivedRequest& request) {
    const std::string line = request_line(request);
    auto path_is = [&](const std::string& path) {
      return line.find(" " + path + " ") != std::string::npos;
    };
    if (path_is("/hello")) {
      return response("200 OK",
                      {"Content-Type: text/plain; charset=utf-8", "Set-Cookie: a=1",
                       "Set-Cookie: b=2", "X-Binary: caf\xc3\xa9"},
                      "hi \xff");
    }
    if (path_is("/missing")) return response("404 Not Found", {}, "nope");
    if (path_is("/redirect-here")) return response("302 Found", {"Location: /hello"}, "");
    if (path_is("/redirect-away")) {
      return response("302 Found", {"Location: https://elsewhere.test/x"}, "");
    }
    if (path_is("/stall")) return std::nullopt;
    if (path_is("/client-end")) {
      const size_t host = request.head.find("127.0.0.1:");
      const int port = host == std::string::npos ? 0 : std::atoi(request.head.c_str() + host + 10);
      return response("200 OK", {}, client_end_of_connection_to(port));
    }
    if (path_is("/big")) {
      return response("200 OK", {"Content-Type: application/octet-stream"},
                      std::string(kMaxRelayBodyBytes + 1, 'x'));
    }
    // Everything else: the request as the server saw it.
    return response("200 OK", {"Content-Type: application/json"},
                    nlohmann::json{{"head", request.head}, {"body", request.body}}.dump());
  }

  Result<NativeHttpResponse> relay(const std::string& path, const std::string& method = "GET",
                                   std::map<std::string, std::string> headers = {},
                                   std::optional<std::string> body = std::nullopt,
                                   std::optional<uint64_t> timeout_ms = std::nullopt) {
    NativeHttpRequest request{server_.origin() + path, method, std::move(headers),
                              std::move(body), timeout_ms};
    return native_http_json(AppHandle(), request, RelayTrust{server_.ca_file()});
  }

  test::TempHome home_;
  test::HttpsTestServer server_{home_.home() / "tls", serve};
  test::ScopedEnv gateways_{kGatewayVariable, std::string("127.0.0.1")};
};

TEST_F(RelayExchangeTest, reply_carries_status_body_final_url_type_and_the_last_usable_headers) {
  auto reply = relay("/hello", "get");
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(request_line(server_.requests().at(0)), "GET /hello HTTP/1.1");
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, "hi \xef\xbf\xbd");
  EXPECT_EQ(reply->url, server_.origin() + "/hello");
  EXPECT_EQ(reply->content_type, "text/plain; charset=utf-8");
  EXPECT_EQ(reply->headers.at("set-cookie"), "b=2");
  EXPECT_EQ(reply->headers.count("x-binary"), 0u);
  EXPECT_THAT(serialize_native_http_response(*reply),
              StartsWith(R"({"status":200,"body":"hi �","url":"https://127.0.0.1:)"));
  EXPECT_THAT(serialize_native_http_response(*reply),
              HasSubstr(R"(/hello","contentType":"text/plain; charset=utf-8","headers":{)"));
}

TEST_F(RelayExchangeTest, the_connection_is_never_handed_to_a_child_process) {
  auto reply = relay("/client-end");
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply->body, "close-on-exec");
}

TEST_F(RelayExchangeTest, an_error_status_is_a_reply) {
  // The largest time limit a page can send is clamped, not wrapped into an instant time-out.
  auto reply = relay("/missing", "GET", {}, std::nullopt, std::numeric_limits<uint64_t>::max());
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply->status, 404);
  EXPECT_EQ(reply->body, "nope");
  EXPECT_EQ(reply->content_type, std::nullopt);
}

TEST_F(RelayExchangeTest, redirects_are_followed_only_to_allowed_origins) {
  auto followed = relay("/redirect-here");
  ASSERT_TRUE(followed.ok()) << followed.error();
  EXPECT_EQ(followed->url, server_.origin() + "/hello");
  EXPECT_EQ(followed->body, "hi \xef\xbf\xbd");

  auto refused = relay("/redirect-away");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "native_http_json: blocked request to disallowed origin 'https://elsewhere.test'");
}

TEST_F(RelayExchangeTest, page_headers_and_body_are_sent_as_given_and_nothing_is_logged) {
  const std::string token = "Bearer secret-sign-in-token";
  ::testing::internal::CaptureStderr();
  auto reply = relay("/echo", "post", {{"Authorization", token}, {"X-Trace", "1"}},
                     std::string("{\"a\":1}"));
  const std::string logged = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(reply.ok()) << reply.error();
  const auto seen = test::parsed_json(reply->body);
  const std::string head = seen["head"];
  EXPECT_THAT(head, StartsWith("POST /echo HTTP/1.1\r\n"));
  EXPECT_THAT(head, HasSubstr("\r\nauthorization: " + token + "\r\n"));
  EXPECT_THAT(head, HasSubstr("\r\nAccept: */*\r\n"));
  EXPECT_THAT(head, ::testing::Not(HasSubstr("Content-Type")));
  EXPECT_EQ(seen["body"], "{\"a\":1}");
  EXPECT_EQ(logged, "");
}

// Each failure carries its frame and kind.
TEST_F(RelayExchangeTest, failures_carry_the_network_frame_and_their_kind) {
  auto stalled = relay("/stall", "GET", {}, std::nullopt, 200);
  ASSERT_FALSE(stalled.ok());
  EXPECT_THAT(stalled.error(), HasSubstr("[kind=timeout_abort phase=network method=GET url=" +
                                         server_.origin() + "/stall durationMs="));

  const size_t seen_before = server_.requests().size();
  auto immediate = relay("/hello", "GET", {}, std::nullopt, 0);
  ASSERT_FALSE(immediate.ok());
  EXPECT_THAT(immediate.error(), HasSubstr("[kind=timeout_abort phase=network"));

  auto header_break = relay("/hello", "GET", {{"X-Injected", "a\nHost: evil"}});
  ASSERT_FALSE(header_break.ok());
  EXPECT_THAT(header_break.error(), HasSubstr("[kind=request_failed phase=network"));
  auto framing = relay("/hello", "GET", {{"Content-Length", "0"}});
  ASSERT_FALSE(framing.ok());
  EXPECT_THAT(framing.error(), HasSubstr("header \"content-length\" is set by the program"));
  EXPECT_EQ(server_.requests().size(), seen_before);  // none of the three was sent

  // A port nothing listens on.
  int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t size = sizeof address;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(probe);
  NativeHttpRequest closed_port{"https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) +
                                    "/",
                                "GET", {}, std::nullopt, std::nullopt};
  auto refused = native_http_json(AppHandle(), closed_port);
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error(), StartsWith("Could not reach Vesperly web while requesting " +
                                          closed_port.url + ". "));
  EXPECT_THAT(refused.error(), HasSubstr("[kind=tls_or_connection phase=network"));

  test::ScopedEnv unresolvable(kGatewayVariable, std::string("127.0.0.1, nowhere.invalid"));
  NativeHttpRequest nowhere{"https://nowhere.invalid/", "GET", {}, std::nullopt, 5'000};
  auto unknown = native_http_json(AppHandle(), nowhere);
  ASSERT_FALSE(unknown.ok());
  EXPECT_THAT(unknown.error(), HasSubstr("[kind=dns_or_network phase=network"));
}

// The program's relay trusts the public authorities whatever its environment says: the
// variable that once named a test authority is read by nothing.
TEST_F(RelayExchangeTest, the_programs_call_refuses_a_server_of_an_authority_named_in_the_environment) {
  test::ScopedEnv named{"VESPERLY_RELAY_TEST_CA_FILE", server_.ca_file()};
  NativeHttpRequest request{server_.origin() + "/hello", "GET", {}, std::nullopt, std::nullopt};
  auto reply = native_http_json(AppHandle(), request);
  ASSERT_FALSE(reply.ok());
  EXPECT_THAT(reply.error(), HasSubstr("[kind=tls_or_connection phase=network"));
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(RelayExchangeTest, an_oversized_body_fails_in_the_response_phase_with_the_status) {
  auto reply = relay("/big");
  ASSERT_FALSE(reply.ok());
  EXPECT_THAT(reply.error(),
              MatchesRegex("Failed reading Vesperly response body\\. response body exceeds the "
                           "limit of 33554432 bytes \\[kind=request_failed phase=response "
                           "method=GET url=https://127\\.0\\.0\\.1:[0-9]+/big durationMs=[0-9]+ "
                           "status=200\\]"));
}

}  // namespace
}  // namespace vesperly
