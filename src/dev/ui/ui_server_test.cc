#include "dev/ui/ui_server.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <boost/beast/http/verb.hpp>

#include "dev/ui/ui_events.h"
#include "dev/ui/ui_test_client.h"
#include "testing/raw_http_client.h"
#include "testing/temp_home.h"
#include "events/dom_events.h"

namespace vesperly::dev {
namespace {

namespace http = boost::beast::http;

TEST(DomEventScript, reads_back_name_and_detail) {
  const auto event = parse_dom_event_script(
      dom_event_script("vesperly:live-snapshot", nlohmann::json{{"title", "a \"b\" }));"}}));
  ASSERT_TRUE(event);
  EXPECT_EQ(event->name, "vesperly:live-snapshot");
  EXPECT_EQ(event->detail_json, R"({"title":"a \"b\" }));"})");
  EXPECT_FALSE(parse_dom_event_script("window.location.hash = \"/\";"));
}

using Reply = test::UiReply;

class UiServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.write_file("dist/index.html", "<html>vesperly</html>");
    home_.write_file("dist/assets/app-1.js", "console.log(1)");
    home_.write_file("dist/sounds/alert.mp3", "ID3");
    home_.write_file("secret.txt", "outside");
    auto server = UiServer::start(app_, UiServerOptions{home_.home() / "dist", 0, "tok123"});
    ASSERT_TRUE(server.ok()) << server.error();
    server_ = std::move(server).value();
  }

  Reply send(http::verb method, const std::string& target, const std::string& body = "",
             const std::string& token = "", const std::string& referer = "",
             std::vector<std::pair<std::string, std::string>> headers = {}) {
    return test::ui_request(server_->port(), own_host(), method, target, body, token, referer,
                            headers);
  }

  std::string own_host() const { return "127.0.0.1:" + std::to_string(server_->port()); }

  Reply invoke(const std::string& body, const std::string& token = "tok123",
               const std::string& target = "/invoke", const std::string& referer = "") {
    return send(http::verb::post, target, body, token, referer);
  }

  test::TempHome home_;
  AppHandle app_;
  std::unique_ptr<UiServer> server_;
};

TEST_F(UiServerTest, serves_the_built_files_and_nothing_outside_them) {
  Reply index = send(http::verb::get, "/?uiToken=tok123#/timeline");
  EXPECT_EQ(index.status, 200u);
  EXPECT_EQ(index.content_type, "text/html; charset=utf-8");
  EXPECT_EQ(index.body, "<html>vesperly</html>");
  Reply script = send(http::verb::get, "/assets/app-1.js");
  EXPECT_EQ(script.status, 200u);
  EXPECT_EQ(script.content_type, "text/javascript; charset=utf-8");
  // Served with nosniff: a sound of the wrong type would not play.
  EXPECT_EQ(send(http::verb::get, "/sounds/alert.mp3").content_type, "audio/mpeg");
  for (const char* target :
       {"/../secret.txt", "/%2e%2e/secret.txt", "/assets/../../secret.txt", "/missing.js"}) {
    EXPECT_EQ(send(http::verb::get, target).status, 404u) << target;
  }
  EXPECT_EQ(server_->url(),
            "http://127.0.0.1:" + std::to_string(server_->port()) + "/?uiToken=tok123");
}

TEST_F(UiServerTest, invoke_needs_the_token_and_answers_replies_and_errors) {
  EXPECT_EQ(invoke(R"({"cmd":"get_window_label"})", "").status, 401u);
  EXPECT_EQ(invoke(R"({"cmd":"get_window_label"})", "tok124").status, 401u);
  Reply label = invoke(R"({"cmd":"get_window_label","args":{}})");
  EXPECT_EQ(label.status, 200u);
  EXPECT_EQ(label.content_type, "application/json");
  EXPECT_EQ(label.body, "\"main\"");
  EXPECT_EQ(invoke(R"({"cmd":"get_window_label"})", "tok123", "/invoke",
                   "http://127.0.0.1/?uiToken=tok123&window=agent-status#/agent")
                .body,
            "\"agent-status\"");
  Reply missing = invoke(R"({"cmd":"set_launch_at_login","args":{}})");
  EXPECT_EQ(missing.status, 422u);
  EXPECT_EQ(
      missing.body,
      R"({"error":"invalid args `enabled` for command `set_launch_at_login`: command set_launch_at_login missing required key enabled"})");
  EXPECT_EQ(invoke(R"({"cmd":"no_such_command"})").status, 422u);
  EXPECT_EQ(invoke("[1,2]").status, 400u);
}

// The interface's first calls at start: none may fail in a browser tab, and the tray state and
// window requests it sends are readable by page tests.
TEST_F(UiServerTest, stands_in_for_the_shell_the_interface_calls_at_start) {
  struct Case {
    const char* body;
    unsigned status;
    const char* reply;
  };
  const Case cases[] = {
      {R"({"cmd":"plugin:deep-link|get_current"})", 200, "null"},
      {R"({"cmd":"plugin:event|listen","args":{"event":"vesperly:deep-link"}})", 200, "1"},
      {R"({"cmd":"plugin:event|unlisten","args":{"event":"vesperly:deep-link","eventId":1}})", 200,
       "null"},
      {R"({"cmd":"plugin:updater|check"})", 200, "null"},
      {R"({"cmd":"plugin:process|restart"})", 422,
       R"({"error":"plugin:process|restart is not available in the developer console"})"},
      {R"({"cmd":"set_tray_state","args":{"input":{"visualState":"private","summary":"Capture Paused · Signed Out","toggleTrackingLabel":"Resume Tracking"}}})",
       200, "true"},
      {R"({"cmd":"open_main_window_route","args":{"route":"/settings/privacy"}})", 200, "true"},
  };
  for (const Case& c : cases) {
    Reply r = invoke(c.body);
    EXPECT_EQ(r.status, c.status) << c.body << " -> " << r.body;
    EXPECT_EQ(r.body, c.reply) << c.body;
  }
  EXPECT_EQ(send(http::verb::get, "/shell").status, 401u);
  Reply shell = send(http::verb::get, "/shell", "", "tok123");
  EXPECT_EQ(shell.status, 200u);
  nlohmann::json state = nlohmann::json::parse(shell.body);
  EXPECT_EQ(state["tray"]["toggleTrackingLabel"], "Resume Tracking");
  EXPECT_EQ(state["tray"]["visualState"], "private");
  EXPECT_EQ(state["windowCalls"], (nlohmann::json{"navigate /settings/privacy", "show main"}));
}

TEST_F(UiServerTest, events_reach_an_open_stream) {
  EXPECT_EQ(send(http::verb::get, "/events").status, 401u);
  test::RawHttpClient stream(server_->port());
  const std::string request =
      "GET /events?uiToken=tok123 HTTP/1.1\r\nHost: " + own_host() +
      "\r\nAccept: text/event-stream\r\n\r\n";
  stream.send(request);
  stream.read_until(": connected\n\n");
  emit_dom_event_with_detail(app_, "vesperly:projection-updated", nlohmann::json{{"n", 1}});
  stream.read_until("}\n\n");
  const std::string text = stream.received();
  EXPECT_NE(text.find("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"), std::string::npos);
  EXPECT_NE(text.find("event: vesperly:projection-updated\ndata: {\"n\":1}\n\n"), std::string::npos)
      << text;
}

// A page of another site, or one reached through a rebound DNS name, must not drive the console.
TEST_F(UiServerTest, only_requests_for_this_server_from_its_own_page_are_served) {
  const std::string port = std::to_string(server_->port());
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    unsigned status;
  };
  const Case cases[] = {
      {{}, 200},
      {{{"Host", "localhost:" + port}}, 200},
      {{{"Origin", "http://127.0.0.1:" + port}}, 200},
      {{{"Origin", "http://localhost:" + port}}, 200},
      {{{"Host", "rebound.example:" + port}}, 403},
      {{{"Host", "127.0.0.1"}}, 403},
      {{{"Host", "127.0.0.1:1"}}, 403},
      {{{"Origin", "http://evil.example"}}, 403},
      {{{"Origin", "http://127.0.0.1:" + port + ".evil.example"}}, 403},
      {{{"Origin", "null"}}, 403},
  };
  for (const Case& c : cases) {
    const std::string shown = c.headers.empty() ? "(own host)" : c.headers[0].second;
    Reply label = send(http::verb::post, "/invoke", R"({"cmd":"get_window_label"})", "tok123", "",
                       c.headers);
    EXPECT_EQ(label.status, c.status) << shown << " -> " << label.body;
    EXPECT_EQ(send(http::verb::get, "/", "", "", "", c.headers).status, c.status) << shown;
  }
}

// Every reply's bytes as a client reads them: the status line, the fields in the order they were
// set, the blank line and the body, for each kind of reply the server writes.
TEST_F(UiServerTest, writes_each_reply_byte_for_byte) {
  const std::string host = "Host: " + own_host() + "\r\n";
  const std::string kept = "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n";
  struct Case {
    std::string request;
    std::string reply;
  };
  const Case cases[] = {
      {"HEAD / HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n" + kept +
           "Connection: close\r\nContent-Length: 21\r\n\r\n"},
      {"GET /missing.js HTTP/1.0\r\n" + host + "\r\n",
       "HTTP/1.0 404 Not Found\r\nContent-Type: application/json\r\n" + kept +
           "Content-Length: 21\r\n\r\n{\"error\":\"not found\"}"},
      {"GET / HTTP/1.1\r\nHost: rebound.example\r\n\r\n",
       "HTTP/1.1 403 Forbidden\r\nContent-Type: application/json\r\n" + kept +
           "Content-Length: 36\r\nConnection: close\r\n\r\n"
           "{\"error\":\"request for another host\"}"},
      {"GET /events HTTP/1.1\r\n" + host + "\r\n",
       "HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\n" + kept +
           "Content-Length: 37\r\nConnection: close\r\n\r\n"
           "{\"error\":\"missing or wrong ui token\"}"},
      {"POST /invoke HTTP/1.1\r\n" + host + "Content-Length: 2000000\r\n\r\n",
       "HTTP/1.1 413 Payload Too Large\r\nContent-Type: application/json\r\n" + kept +
           "Content-Length: 26\r\nConnection: close\r\n\r\n{\"error\":\"body too large\"}"},
      {"POST /invoke HTTP/1.1\r\n" + host +
           "X-Vesperly-Ui-Token: tok123\r\nConnection: close\r\nContent-Length: 22\r\n\r\n"
           "{\"cmd\":\"no_such\\\"cmd\"}",
       "HTTP/1.1 422 Unprocessable Entity\r\nContent-Type: application/json\r\n" + kept +
           "Connection: close\r\nContent-Length: 42\r\n\r\n"
           "{\"error\":\"Command no_such\\\"cmd not found\"}"},
  };
  for (const Case& c : cases) {
    test::RawHttpClient client(server_->port());
    ASSERT_TRUE(client.send(c.request));
    EXPECT_EQ(client.read_to_end().value_or("(no end)"), c.reply) << c.request;
  }
  // A kept-alive connection answers again after a whole reply.
  test::RawHttpClient client(server_->port());
  const std::string script = "HTTP/1.1 200 OK\r\nContent-Type: text/javascript; charset=utf-8\r\n" +
                             kept + "Content-Length: 14\r\n\r\nconsole.log(1)";
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(client.send("GET /assets/app-1.js HTTP/1.1\r\n" + host + "\r\n"));
    EXPECT_EQ(client.read_response().value_or("(no reply)"), script) << i;
  }
}

size_t thread_count() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    ++count;
  }
  return count;
}

TEST(UiServerBounds, idle_connections_are_bounded_and_closed_at_their_deadline) {
  test::TempHome home;
  home.write_file("dist/index.html", "<html></html>");
  AppHandle app;
  RuntimeStopGuard stop_at_end(app);
  UiServerOptions options{home.home() / "dist", 0, "tok"};
  options.max_connections = 4;
  options.read_deadline = std::chrono::milliseconds(1500);
  auto server = UiServer::start(app, options);
  ASSERT_TRUE(server.ok()) << server.error();
  const size_t threads_before = thread_count();
  std::vector<std::unique_ptr<test::RawHttpClient>> idle;
  for (int i = 0; i < 12; ++i) idle.push_back(std::make_unique<test::RawHttpClient>((*server)->port()));
  // The first four hold a thread each; the others are turned away at once.
  for (int i = 4; i < 12; ++i) {
    auto refused = idle[i]->read_to_end(std::chrono::seconds(5));
    ASSERT_TRUE(refused) << "connection " << i << " was left waiting";
    EXPECT_EQ(refused->substr(0, refused->find("\r\n")), "HTTP/1.1 503 Service Unavailable");
  }
  EXPECT_LE(thread_count(), threads_before + 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(idle[i]->readable_within(std::chrono::milliseconds(100))) << i;
  }
  // Silent past the deadline, they are closed, and their places serve again.
  for (int i = 0; i < 4; ++i) {
    auto closed = idle[i]->read_to_end(std::chrono::seconds(5));
    ASSERT_TRUE(closed) << "connection " << i << " outlived its deadline";
    EXPECT_EQ(*closed, "");
  }
  test::RawHttpClient late((*server)->port());
  ASSERT_TRUE(late.send("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string((*server)->port()) +
                        "\r\n\r\n"));
  auto served = late.read_response();
  ASSERT_TRUE(served);
  EXPECT_EQ(served->substr(0, served->find("\r\n")), "HTTP/1.1 200 OK");
}

// A client that sends its head a byte at a time still ends at the deadline.
TEST(UiServerBounds, a_trickled_request_is_cut_off_at_the_deadline) {
  test::TempHome home;
  home.write_file("dist/index.html", "<html></html>");
  AppHandle app;
  RuntimeStopGuard stop_at_end(app);
  UiServerOptions options{home.home() / "dist", 0, "tok"};
  options.read_deadline = std::chrono::milliseconds(600);
  auto server = UiServer::start(app, options);
  ASSERT_TRUE(server.ok()) << server.error();
  test::RawHttpClient slow((*server)->port());
  const auto start = std::chrono::steady_clock::now();
  const std::string head = "GET / HTTP/1.1\r\nX-Padding: " + std::string(200, 'a');
  bool cut = false;
  for (char c : head) {
    if (!slow.send(std::string(1, c)) || slow.readable_within(std::chrono::milliseconds(50))) {
      cut = true;
      break;
    }
  }
  EXPECT_TRUE(cut) << "the trickled head was read for "
                   << std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count()
                   << " ms";
}

}  // namespace
}  // namespace vesperly::dev
