// Smoke tests of the real program's pages under Xvfb with a session bus and a StatusNotifier
// watcher (scripts/lib/with_display.sh), driven through the test build's control socket: what
// the pages' commands reach, the captured day they show, their windows, events and the tray.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "testing/desktop_program_fixture.h"

namespace vesperly {
namespace {

using test::json;
using namespace std::chrono_literals;

// What the settings pages and the export call lands outside the program: a LaunchAgent file,
// the simulator's call log, a file on the Desktop.
TEST_F(DesktopProgramTest, the_pages_outside_commands_reach_the_system) {
  program.start();
  ASSERT_TRUE(program.eventually("main", "typeof window.__VESPERLY_IPC__", "object"));
  const std::filesystem::path agent = home.home() / "Library/LaunchAgents/com.vesperly.agent.plist";

  EXPECT_EQ(invoke("main", "get_launch_at_login", "{}"), false);
  EXPECT_EQ(invoke("main", "set_launch_at_login", "{enabled: true}"), true);
  EXPECT_TRUE(std::filesystem::exists(agent));
  EXPECT_NE(home.read_file("Library/LaunchAgents/com.vesperly.agent.plist").find("--background"),
            std::string::npos);
  EXPECT_EQ(invoke("main", "get_launch_at_login", "{}"), true);
  EXPECT_EQ(invoke("main", "set_launch_at_login", "{enabled: false}"), false);
  EXPECT_FALSE(std::filesystem::exists(agent));

  EXPECT_EQ(invoke("main", "open_system_permission_settings", "{target: 'accessibility'}"), true);
  EXPECT_EQ(invoke("main", "open_external_url", "{url: 'https://example.com/help'}"), true);
  std::vector<std::string> opened;
  for (const json& call : home.calls_of("open")) opened.push_back(call["args"].dump());
  // The pane is revealed by a script when System Settings answers it, else opened by address.
  std::vector<std::string> asked = opened;
  for (const json& call : home.calls_of("osascript")) asked.push_back(call["args"].dump());
  EXPECT_TRUE(std::any_of(asked.begin(), asked.end(), [](const std::string& args) {
    return args.find("Privacy_Accessibility") != std::string::npos;
  })) << ::testing::PrintToString(asked);
  EXPECT_NE(std::find(opened.begin(), opened.end(), R"(["--","https://example.com/help"])"),
            opened.end())
      << ::testing::PrintToString(opened);

  EXPECT_EQ(
      invoke("main", "save_text_to_desktop", "{input: {fileName: 'week', content: 'a,b\\n'}}"),
      (home.home() / "Desktop" / "week.csv").string());
  EXPECT_EQ(home.read_file("Desktop/week.csv"), "a,b\n");

  const json hours = invoke("main", "detect_hour_format", "{}");
  EXPECT_TRUE(hours == "12h" || hours == "24h" || hours == "unknown") << hours.dump();
  EXPECT_EQ(program.stderr_text().find("shell not available"), std::string::npos);
  quit();
}

// Sign-in fails at once when the page asks the relay for a host the program refuses.
TEST_F(DesktopProgramTest, the_page_is_built_for_the_service_domain_the_relay_allows) {
  program.start();
  ASSERT_TRUE(program.eventually("main", "typeof window.__VESPERLY_IPC__", "object"));
  const std::string domain = VESPERLY_SERVICE_WEB_DOMAIN;
  json built_for = program.call(
      "main",
      "const urls = [...document.querySelectorAll('script[src], link[rel=modulepreload]')]"
      "  .map(e => e.src || e.href);"
      "let text = '';"
      "for (const url of urls) text += await (await fetch(url)).text();"
      "return urls.length > 0 && text.includes('\"" +
          domain + "\"');");
  EXPECT_EQ(built_for.value("value", json()), true) << built_for.dump();
  // No network in the test's namespace: the request may fail, but not at the allow-list.
  const json reply = invoke(
      "main", "native_http_json",
      "{request: {url: 'https://www." + domain + "/api/desktop/update/latest', method: 'GET'}}");
  EXPECT_EQ(reply.dump().find("disallowed origin"), std::string::npos) << reply.dump();
  quit();
}

// What a user looks at first, in the real window: Today names what capture stored, and the
// timeline draws its lanes from it and moves to the day before.
TEST_F(DesktopProgramTest, today_and_the_timeline_show_the_captured_day) {
  track_an_editor();
  program.start();
  ASSERT_TRUE(program.eventually("main", "typeof window.__VESPERLY_IPC__", "object"));
  wait_for_open_segment();
  const json flushed = invoke("main", "flush_active_segment", "{args: {reason: 'manual'}}");
  EXPECT_FALSE(flushed.is_string() && flushed.get<std::string>().rfind("error", 0) == 0)
      << flushed.dump();
  ASSERT_GE(count("SELECT COUNT(*) FROM activity_blocks_local"), 1) << program.stderr_text();

  program.eval("main", "window.location.hash = '#/today'; 0");
  EXPECT_TRUE(
      program.eventually("main", "document.body.innerText.includes('TextEdit')", true, 30s));
  screenshot("main", "main-today");

  program.eval("main", "window.location.hash = '#/timeline'; 0");
  EXPECT_TRUE(program.eventually("main",
                                 "Array.from(document.querySelectorAll('svg.lanes g[data-lane]'))"
                                 ".map(g => g.getAttribute('data-lane')).join(',')",
                                 "apps,meetings,away,gaps", 30s));
  EXPECT_TRUE(program.eventually(
      "main", "document.querySelectorAll('rect[data-lane=\"apps\"]').length > 0", true, 30s));
  screenshot("main", "main-timeline");
  program.eval("main",
               "window.__today = document.querySelector('[data-testid=\"timeline-day\"]')"
               ".getAttribute('data-day');"
               "document.querySelector('button[aria-label=\"Earlier day\"]').click(); 0");
  EXPECT_TRUE(program.eventually(
      "main",
      "document.querySelector('[data-testid=\"timeline-day\"]').getAttribute('data-day') !== "
      "window.__today",
      true, 30s));
  quit();
}

TEST_F(DesktopProgramTest, windows_pages_commands_events_and_the_tray) {
  program.start();
  ASSERT_TRUE(program.eventually("main", "window.__VESPERLY_WINDOW_LABEL__", "main"));
  record_events("main");

  // The tray: its items in order, as the menu shows them.
  json tray = program.request({{"op", "tray"}});
  ASSERT_TRUE(tray.value("exists", false)) << tray.dump();
  std::vector<std::string> ids;
  for (const json& item : tray["items"]) ids.push_back(item.value("id", "-"));
  EXPECT_EQ(ids, (std::vector<std::string>{"tray-status", "-", "tray-open-agent-status",
                                           "tray-open-desktop", "tray-toggle-tracking",
                                           "tray-sync-now", "-", "tray-quit"}));
  // The interface sets the tray from the stored settings (tracking is off here) through the
  // shell control, so the tooltip is the page's, not the shell's default.
  const auto tray_deadline = std::chrono::steady_clock::now() + 10s;
  while (program.request({{"op", "tray"}})["tooltip"] != "Capture Paused \u00b7 Signed Out" &&
         std::chrono::steady_clock::now() < tray_deadline) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(program.request({{"op", "tray"}})["tooltip"], "Capture Paused \u00b7 Signed Out");

  // The agent window opens on its own route and knows its label.
  ASSERT_TRUE(program.request({{"op", "tray-activate"}, {"id", "tray-open-agent-status"}})
                  .value("ok", false));
  EXPECT_TRUE(
      program.eventually("agent-status", "window.__VESPERLY_WINDOW_LABEL__", "agent-status"));
  EXPECT_TRUE(program.eventually("agent-status", "window.location.hash", "#/desktop-agent"));
  EXPECT_EQ(program.window_visible("agent-status"), true);
  record_events("agent-status");

  // A name outside the shell goes to the command table, which answers it itself.
  json unknown = program.call(
      "main",
      "try { await window.__VESPERLY_IPC__.invoke('no_such_command', {}); return 'no'; }"
      " catch (e) { return e; }");
  EXPECT_EQ(unknown.value("value", json()), "Command no_such_command not found");

  // A command from the page, and a shell command checked against the grants.
  json label =
      program.call("main", "return await window.__VESPERLY_IPC__.invoke('get_window_label', {});");
  EXPECT_EQ(label.value("value", json()), "main") << label.dump();
  json agent_label = program.call(
      "agent-status", "return await window.__VESPERLY_IPC__.invoke('get_window_label');");
  EXPECT_EQ(agent_label.value("value", json()), "agent-status");
  json version = program.call(
      "agent-status", "return await window.__VESPERLY_IPC__.invoke('plugin:app|version', {});");
  EXPECT_EQ(version.value("value", json()), "1.0.20");
  json refused = program.call(
      "main",
      "try { await window.__VESPERLY_IPC__.invoke('plugin:window|set_size', {}); return 'no'; }"
      " catch (e) { return typeof e + ':' + e; }");
  EXPECT_EQ(refused.value("value", json()),
            "string:plugin:window|set_size not allowed on window main");

  // Hide and show main with its page state kept.
  program.eval("main", "window.__smoke.clicks = 7; 0");
  ASSERT_TRUE(program.request({{"op", "close"}, {"label", "main"}}).value("ok", false));
  EXPECT_TRUE(program.eventually_visible("main", false));
  program.request({{"op", "tray-activate"}, {"id", "tray-open-desktop"}});
  EXPECT_TRUE(program.eventually_visible("main", true));
  EXPECT_EQ(program.eval("main", "window.__smoke.clicks"), 7);

  // An allowed route becomes main's hash.
  json route = program.call("agent-status",
                            "return await window.__VESPERLY_IPC__.invoke('open_main_window_route', "
                            "{route: '/settings/privacy'});");
  EXPECT_EQ(route.value("value", json()), true);
  EXPECT_TRUE(program.eventually("main", "window.location.hash", "#/settings/privacy"));

  // Sync Now: the tray shows syncing and both pages hear it.
  program.request({{"op", "tray-activate"}, {"id", "tray-sync-now"}});
  EXPECT_TRUE(has_event("main", "vesperly:tray-sync-now"));
  EXPECT_TRUE(has_event("agent-status", "vesperly:tray-sync-now"));
  EXPECT_EQ(program.request({{"op", "tray"}})["visualState"], "syncing");

  // The toggle: the label still says "Pause Tracking", so tracking is switched off, and both
  // pages are told to refresh.
  // The interface sets the tray from its own view of the settings, so the label says which way
  // the toggle goes.
  write_setting("trackingEnabled", "true");
  const bool pausing =
      program.request({{"op", "tray"}})["items"][4].value("text", "") == "Pause Tracking";
  program.request({{"op", "tray-activate"}, {"id", "tray-toggle-tracking"}});
  EXPECT_TRUE(has_event("main", "vesperly:tray-refresh-status"));
  EXPECT_TRUE(has_event("agent-status", "vesperly:tray-refresh-status"));
  EXPECT_EQ(setting("trackingEnabled"), pausing ? "false" : "true");

  // A page sets the tray.
  json set = program.call("main",
                          "return await window.__VESPERLY_IPC__.invoke('set_tray_state', {input: "
                          "{visualState: 'paused', summary: 'Capture Paused', toggleTrackingLabel: "
                          "'Resume Tracking'}});");
  EXPECT_EQ(set.value("value", json()), true);
  tray = program.request({{"op", "tray"}});
  EXPECT_EQ(tray["items"][4]["text"], "Resume Tracking");
  EXPECT_EQ(tray["tooltip"], "Capture Paused");

  // The page cannot leave the program's own scheme.
  program.eval("main", "window.location.href = 'https://outside.example/'; 0");
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(program.eval("main", "window.location.protocol"), "vesperly:");
  EXPECT_EQ(program.eval("main", "window.__smoke.clicks"), 7);
  EXPECT_NE(program.stderr_text().find(
                "[shell] refused navigation away from the interface: https://outside.example/"),
            std::string::npos);

  screenshot("main", "main-window");
  screenshot("agent-status", "agent-status-window");
  quit();
}

TEST_F(DesktopProgramTest, a_deep_link_of_a_second_launch_reaches_the_first_once) {
  program.start();
  ASSERT_TRUE(program.eventually("main", "window.__VESPERLY_WINDOW_LABEL__", "main"));
  record_events("main");
  const std::string address = "vesperly-desktop://auth-complete?sessionId=s&secret=x";
  EXPECT_EQ(program.launch_again({address}, 10s), 0);
  EXPECT_TRUE(program.eventually(
      "main", "window.__smoke.events.filter(e => e.name === 'vesperly:deep-link')",
      json::array({{{"name", "vesperly:deep-link"}, {"detail", {address}}}})));
  json current = program.call(
      "main", "return await window.__VESPERLY_IPC__.invoke('plugin:deep-link|get_current', {});");
  EXPECT_EQ(current.value("value", json()), json::array({address}));
  quit();
}

}  // namespace
}  // namespace vesperly
