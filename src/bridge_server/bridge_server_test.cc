#include "bridge_server/bridge_server.h"

#include <gtest/gtest.h>

#include <future>
#include <string>

#include "testing/raw_http_client.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

using namespace std::chrono_literals;

// Starts the handle's bridge on a free port and answers the port.
uint16_t start_on_free_port(const AppHandle& app) {
  std::promise<uint16_t> bound;
  BridgeServerOptions options;
  options.port = 0;
  options.on_listening = [&bound](uint16_t port) { bound.set_value(port); };
  EXPECT_TRUE(start_extension_bridge(app, options).ok());
  auto port = bound.get_future();
  EXPECT_EQ(port.wait_for(10s), std::future_status::ready);
  return port.get();
}

TEST(BridgeServer, the_stop_flag_ends_an_idle_bridge_and_the_thread_is_joined) {
  test::TempHome home;
  AppHandle app;
  ::testing::internal::CaptureStderr();
  uint16_t port = start_on_free_port(app);
  test::RawHttpClient idle(port);  // a connection that never sends holds nothing up
  // A second start while the first thread is owned changes nothing.
  EXPECT_TRUE(start_extension_bridge(app, {.port = 0}).ok());
  auto control = app.managed<BridgeControlState>();
  request_bridge_stop(*control);
  request_bridge_stop(*control);
  EXPECT_TRUE(bridge_stop_requested(*control));
  stop_extension_bridge(app);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[bridge] listening on 127.0.0.1:" + std::to_string(port) + "\n"), std::string::npos);
  EXPECT_NE(log.find("[bridge] shutting down\n"), std::string::npos);
  EXPECT_EQ(log.find("listening", log.find("listening") + 1), std::string::npos) << log;
  // The listener is gone with the thread.
  EXPECT_THROW(test::RawHttpClient late(port), std::runtime_error);
}

TEST(BridgeServer, a_taken_port_is_logged_and_the_thread_ends) {
  test::TempHome home;
  AppHandle first;
  uint16_t port = start_on_free_port(first);
  AppHandle second;
  ::testing::internal::CaptureStderr();
  run_extension_bridge(second, BridgeControlState{}, {.port = port});
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log, "[bridge] failed to bind 127.0.0.1:" + std::to_string(port) +
                     ": Address already in use\n");
  stop_extension_bridge(first);
}

TEST(BridgeServer, a_kept_alive_connection_is_answered_request_after_request) {
  test::TempHome home;
  AppHandle app;
  uint16_t port = start_on_free_port(app);
  test::RawHttpClient client(port);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(client.send("GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    auto reply = client.read_response();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->substr(reply->size() - 14), R"({"alive":true})");
  }
  stop_extension_bridge(app);
}

// Counts the replies in what a connection received before it closed.
size_t reply_count(const std::string& received) {
  size_t count = 0;
  for (size_t at = received.find("HTTP/1.1 "); at != std::string::npos;
       at = received.find("HTTP/1.1 ", at + 1)) {
    ++count;
  }
  return count;
}

TEST(BridgeServer, a_body_framed_by_anything_but_chunked_is_refused_and_never_read_as_a_request) {
  test::TempHome home;
  AppHandle app;
  uint16_t port = start_on_free_port(app);
  // Each body is a whole second request: served, it would be answered 200.
  const std::string smuggled = "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  struct Case {
    const char* framing;
    const char* status_line;
  };
  for (const Case& c : {
           Case{"HTTP/1.1\r\nTransfer-Encoding: gzip", "HTTP/1.1 501 Not Implemented"},
           Case{"HTTP/1.1\r\nTransfer-Encoding: identity", "HTTP/1.1 501 Not Implemented"},
           Case{"HTTP/1.1\r\nTransfer-Encoding: gzip, chunked", "HTTP/1.1 501 Not Implemented"},
           // The parser itself refuses chunked given twice.
           Case{"HTTP/1.1\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked",
                "HTTP/1.1 400 Bad Request"},
           Case{"HTTP/1.1\r\nTransfer-Encoding:", "HTTP/1.1 501 Not Implemented"},
           Case{"HTTP/1.0\r\nTransfer-Encoding: chunked\r\nConnection: keep-alive",
                "HTTP/1.1 400 Bad Request"},
           Case{"HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 5",
                "HTTP/1.1 400 Bad Request"},
       }) {
    test::RawHttpClient client(port);
    ASSERT_TRUE(client.send(std::string("POST /blocks ") + c.framing +
                            "\r\nHost: 127.0.0.1\r\n\r\n" + smuggled));
    std::optional<std::string> received = client.read_to_end(5s);
    ASSERT_TRUE(received) << c.framing << ": the connection was left open";
    EXPECT_EQ(received->substr(0, received->find("\r\n")), c.status_line) << c.framing;
    EXPECT_EQ(reply_count(*received), 1u) << c.framing << "\n" << *received;
  }
  stop_extension_bridge(app);
}

TEST(BridgeServer, an_http_1_0_client_is_told_its_connection_is_kept_or_sees_it_closed) {
  test::TempHome home;
  AppHandle app;
  uint16_t port = start_on_free_port(app);
  {
    test::RawHttpClient client(port);
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(client.send("GET /ping HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"));
      std::optional<std::string> reply = client.read_response();
      ASSERT_TRUE(reply) << "request " << i;
      EXPECT_NE(reply->find("\r\nConnection: keep-alive\r\n"), std::string::npos) << *reply;
    }
  }
  {
    test::RawHttpClient client(port);
    ASSERT_TRUE(client.send("GET /ping HTTP/1.0\r\n\r\n"));
    std::optional<std::string> received = client.read_to_end(2s);
    ASSERT_TRUE(received) << "a plain HTTP/1.0 request was not closed";
    EXPECT_EQ(reply_count(*received), 1u);
    EXPECT_EQ(received->find("keep-alive"), std::string::npos) << *received;
  }
  stop_extension_bridge(app);
}

}  // namespace
}  // namespace vesperly
