#include "host/host_loop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "testing/canned_bridge_test_support.h"
#include "host/framing.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

std::string loop_frame(const std::string& payload) {
  std::string out;
  const uint32_t n = static_cast<uint32_t>(payload.size());
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((n >> shift) & 0xff);
  return out + payload;
}

// Runs the loop over `input` (then the end of input) and returns every byte it wrote.
std::string run_host(const std::string& input, const RelayTarget& relay) {
  int in[2], out[2];
  EXPECT_EQ(::pipe(in), 0);
  EXPECT_EQ(::pipe(out), 0);
  std::thread feeder([&] {
    size_t at = 0;
    while (at < input.size()) {
      ssize_t n = ::write(in[1], input.data() + at, input.size() - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    ::close(in[1]);
  });
  std::string written;
  std::thread reader([&] {
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) written.append(buffer, static_cast<size_t>(n));
  });
  run_native_messaging_host(HostIo{in[0], out[1], relay});
  ::close(out[1]);
  feeder.join();
  reader.join();
  ::close(in[0]);
  ::close(out[0]);
  return written;
}

class HostLoopTest : public ::testing::Test {
 protected:
  void store_item(const std::string& account, const std::string& service, const std::string& secret) {
    items_.push_back({{"account", account}, {"service", service}, {"secret", secret}});
    home_.write_file("macsim/keychain.json", nlohmann::json{{"items", items_}}.dump());
  }
  test::TempHome home_;
  nlohmann::json items_ = nlohmann::json::array();
};

TEST_F(HostLoopTest, with_the_bridge_down_a_status_request_gets_the_exact_frame_and_the_host_reads_on) {
  RelayTarget down{.port = test::CannedBridge::closed_port()};
  std::string out = run_host(loop_frame(R"({"type":"status","requestId":"q1"})") +
                                 loop_frame(R"({"type":"auth-token","requestId":"q2"})"),
                             down);
  const std::string first = R"({"error":"bridge_unavailable","requestId":"q1"})";
  ASSERT_EQ(first.size(), 47u);
  EXPECT_EQ(out, loop_frame(first) + loop_frame(R"({"requestId":"q2","token":null})"));
  // The secret is looked up before every read, the last one meeting the end of input.
  EXPECT_EQ(home_.calls_of("security").size(), 4u);
}

TEST_F(HostLoopTest, the_token_is_answered_from_the_keychain_and_never_relayed) {
  store_item("default", "vesperly-desktop-auth", "tok-1");
  test::CannedBridge bridge({"HTTP/1.1 200 OK\r\n\r\n{\"relayed\":true}"});
  RelayTarget relay{.port = bridge.port()};
  EXPECT_EQ(host_reply(R"({"type":"auth-token","requestId":"r"})", std::nullopt, relay),
            R"({"requestId":"r","token":"tok-1"})");
  EXPECT_EQ(host_reply(R"({"type":"AUTH-TOKEN"})", std::nullopt, relay), R"({"relayed":true})");
  EXPECT_EQ(bridge.requests().size(), 1u);
}

TEST_F(HostLoopTest, relayed_replies_carry_the_request_id_only_when_it_is_a_string) {
  test::CannedBridge bridge({"HTTP/1.1 403 Forbidden\r\n\r\n{\"error\":\"missing or invalid X-Bridge-Secret\"}",
                                "HTTP/1.1 200 OK\r\n\r\n{\"b\":1,\"a\":2}",
                                "HTTP/1.1 200 OK\r\n\r\n[1]"});
  RelayTarget relay{.port = bridge.port()};
  EXPECT_EQ(host_reply(R"({"type":"status","requestId":"s"})", std::nullopt, relay),
            R"({"error":"missing or invalid X-Bridge-Secret","requestId":"s"})");
  EXPECT_EQ(host_reply(R"({"type":"x","requestId":7})", std::string("sec"), relay), R"({"b":1,"a":2})");
  EXPECT_EQ(host_reply(R"({"type":"x","requestId":"a"})", std::nullopt, relay), "[1]");
  auto requests = bridge.requests();
  EXPECT_EQ(requests[1].find("X-Bridge-Secret: sec\r\n"), requests[1].find("X-Bridge-Secret"));
  EXPECT_EQ(requests[0].find("X-Bridge-Secret"), std::string::npos);
}

TEST_F(HostLoopTest, a_reply_the_browser_could_not_take_is_refused_in_its_place) {
  std::string big(MAX_NATIVE_MESSAGE_BYTES - 8, 'x');
  test::CannedBridge bridge({"HTTP/1.1 200 OK\r\n\r\n\"" + big + "\"",  // 1,048,570 bytes: fits
                                "HTTP/1.1 200 OK\r\n\r\n{\"b\":\"" + big + "\"}"});  // grows past
  RelayTarget relay{.port = bridge.port()};
  EXPECT_EQ(host_reply(R"({"type":"x","requestId":"q"})", std::nullopt, relay).size(),
            MAX_NATIVE_MESSAGE_BYTES - 6);
  EXPECT_EQ(host_reply(R"({"type":"x","requestId":"q"})", std::nullopt, relay),
            R"({"error":"reply_too_large","requestId":"q"})");
}

TEST_F(HostLoopTest, the_host_uses_the_secret_the_keychain_holds_at_each_message) {
  store_item("bridge-secret", "com.vesperly.desktop", "first-secret");
  test::CannedBridge bridge({"HTTP/1.1 200 OK\r\n\r\n{}", "HTTP/1.1 200 OK\r\n\r\n{}"});
  RelayTarget relay{.port = bridge.port()};
  run_host(loop_frame("{}") + loop_frame(""), relay);
  auto requests = bridge.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].find("X-Bridge-Secret: first-secret\r\n"), std::string::npos);
  EXPECT_NE(requests[1].find("Content-Length: 0\r\n"), std::string::npos);
}

}  // namespace
}  // namespace vesperly
