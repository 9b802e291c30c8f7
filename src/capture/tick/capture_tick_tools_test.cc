// What one tick asks of the tools: the full pass while a meeting holds the user still, each
// tool's answer once, and a hung tool asked once per pass while the tick still completes.
#include "capture/tick/capture_tick.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "testing/away_tick_test_support.h"

namespace vesperly {
namespace {

using nlohmann::json;
using test::CaptureTick;

struct AwayCase {
  std::string app;
  std::string title;
  std::string source_when_away;
};

class AwayDuringMeeting : public test::CaptureTickTest,
                          public ::testing::WithParamInterface<AwayCase> {};

TEST_P(AwayDuringMeeting, a_meeting_keeps_the_full_pass_while_the_user_sits_still) {
  desktop(test::front_window(GetParam().app, GetParam().title, 5));
  auto active = tick();
  ASSERT_TRUE(active.ok() && active.value()) << (active.ok() ? "none" : active.error());
  EXPECT_EQ(active.value()->source_type, "app");
  desktop(test::front_window(GetParam().app, GetParam().title, 120));
  advance(2'000);
  auto away = tick();
  ASSERT_TRUE(away.ok() && away.value());
  EXPECT_EQ(away.value()->source_type, GetParam().source_when_away);
}

INSTANTIATE_TEST_SUITE_P(Apps, AwayDuringMeeting,
                         ::testing::Values(AwayCase{"zoom.us", "Zoom Meeting", "app"},
                                           AwayCase{"Code", "main.cc", "system"}),
                         [](const auto& info) { return info.param.source_when_away; });

// Every tool a tick runs gives its answer once: the idle time the tick read for its gate is the
// one its sampling pass records, and the windows of one application share their process facts.
TEST_F(CaptureTick, a_tick_asks_no_tool_twice_for_the_same_answer) {
  json desktop_state = test::front_window("Terminal", "~/src", 5);
  desktop_state["processes"][0]["windows"].push_back(
      {{"title", "second"}, {"x", 0}, {"y", 30}, {"w", 900}, {"h", 700}});
  desktop(desktop_state);
  // Only the tick's own calls: the fixture's store set-up asks the keychain before it.
  home.write_file("macsim/calls.log", "");

  auto snapshot = tick();
  ASSERT_TRUE(snapshot.ok()) << snapshot.error();
  ASSERT_TRUE(snapshot.value());
  EXPECT_EQ(snapshot.value()->idle_seconds, 5);
  std::map<std::string, int> asked;
  for (const json& call : home.calls()) ++asked[call.dump()];
  for (const auto& [call, times] : asked) EXPECT_EQ(times, 1) << call;
  EXPECT_EQ(asked[json({{"tool", "ioreg"}, {"args", {"-c", "IOHIDSystem"}}, {"stdin", nullptr}}).dump()],
            1);
}

// A hung tool costs a tick one short time-out: the tick still completes with what the other
// tools said, and the hung tool is asked once per pass, not once per window.
TEST_F(CaptureTick, hung_process_tools_are_asked_once_and_the_tick_completes) {
  json desktop_state = test::front_window("Terminal", "~/src", 5);
  desktop_state["processes"].push_back(
      {{"pid", 701}, {"name", "Electron"}, {"cwd", "/tmp"},
       {"windows", {{{"title", "second"}, {"x", 0}, {"y", 30}, {"w", 900}, {"h", 700}}}}});
  desktop_state["processes"].push_back(
      {{"pid", 702}, {"name", "Electron"},
       {"windows", {{{"title", "third"}, {"x", 0}, {"y", 30}, {"w", 900}, {"h", 700}}}}});
  desktop(desktop_state);
  home.set_faults({{"ps", {{"sleep_ms", 60'000}}}, {"lsof", {{"sleep_ms", 60'000}}}});

  auto snapshot = tick();
  ASSERT_TRUE(snapshot.ok()) << snapshot.error();
  ASSERT_TRUE(snapshot.value());
  EXPECT_EQ(snapshot.value()->app_name, "Terminal");
  EXPECT_EQ(home.calls_of("ps").size(), 1u);
  EXPECT_LE(home.calls_of("lsof").size(), 1u);
}

}  // namespace
}  // namespace vesperly
