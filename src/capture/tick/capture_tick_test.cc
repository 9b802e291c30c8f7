#include "capture/tick/capture_tick.h"

#include <gtest/gtest.h>

#include <map>

#include "capture/core/visible_contexts_cache.h"
#include "capture/tick/display_signature.h"
#include "testing/capture_tick_test_support.h"
#include "testing/metadata_json.h"

namespace vesperly {
namespace {

using nlohmann::json;

// The user is away but not deeply idle, so ticks record the front application as a placeholder
// without sampling windows.
class CaptureTick : public test::CaptureTickTest {
 protected:
  void SetUp() override {
    CaptureTickTest::SetUp();
    desktop(test::front_window("Code", "main.cc", 120));
  }
  // Opens a segment with a first tick and extends it a second later; returns its last sighting.
  int64_t open_and_extend() {
    EXPECT_TRUE(tick().value());
    advance(1'000);
    EXPECT_TRUE(tick().value());
    return now();
  }
  void use_settings(CaptureSettings settings) {
    env_->read_settings = [settings](const AppHandle&) -> Result<CaptureSettings> {
      return settings;
    };
  }
};

TEST_F(CaptureTick, away_user_is_recorded_as_the_front_application) {
  auto snapshot = tick();
  ASSERT_TRUE(snapshot.ok()) << snapshot.error();
  ASSERT_TRUE(snapshot.value());
  EXPECT_EQ(snapshot.value()->source_type, "system");
  EXPECT_EQ(snapshot.value()->app_name, "Code");
  EXPECT_EQ(snapshot.value()->idle_seconds, 120);
  ASSERT_TRUE(open_segment());
  EXPECT_EQ(open_segment()->started_at_ms, kStartMs);
}

TEST_F(CaptureTick, a_wall_jump_of_exactly_a_minute_is_no_break) {
  const int64_t seen = open_and_extend();
  advance(60'000);
  ASSERT_TRUE(tick().value());
  EXPECT_TRUE(blocks().empty());
  EXPECT_EQ(open_segment()->last_seen_at_ms, seen + 60'000);
}

TEST_F(CaptureTick, sleep_closes_the_segment_with_a_gap_and_suppresses_a_minute) {
  const int64_t seen = open_and_extend();
  advance(60'001, 1'000);
  const int64_t woke = now();
  auto first = tick();
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_FALSE(first.value());
  EXPECT_FALSE(open_segment());
  auto stored = blocks();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["ended_by"], "sleep_break");
  EXPECT_EQ(stored[0]["ended_at_ms"], seen);
  EXPECT_EQ(gaps(),
            (std::vector<json>{
                {{"started_at_ms", seen}, {"ended_at_ms", woke}, {"gap_type", "device_sleep"}}}));

  advance(59'999);
  EXPECT_FALSE(tick().value());
  EXPECT_FALSE(open_segment());
  advance(1);
  EXPECT_TRUE(tick().value());
  EXPECT_TRUE(open_segment());
}

TEST_F(CaptureTick, a_stall_with_the_monotonic_clock_running_is_stale_recovery) {
  const int64_t seen = open_and_extend();
  advance(120'000);
  EXPECT_FALSE(tick().value());
  auto stored = blocks();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["ended_by"], "stale_recovery");
  EXPECT_EQ(gaps(), (std::vector<json>{{{"started_at_ms", seen},
                                        {"ended_at_ms", now()},
                                        {"gap_type", "stale_recovery"}}}));
}

TEST_F(CaptureTick, a_break_without_a_segment_records_nothing_but_still_suppresses) {
  desktop(test::front_window("Code", "main.cc", 400));  // deep idle: no segment is opened
  EXPECT_FALSE(tick().value());
  desktop(test::front_window("Code", "main.cc", 120));
  advance(90'000, 2'000);
  EXPECT_FALSE(tick().value());
  EXPECT_FALSE(open_segment());
  EXPECT_TRUE(blocks().empty());
  EXPECT_TRUE(gaps().empty());
}

struct DeviceGateCase {
  const char* reason;
  json desktop;
};

class DeviceGates : public CaptureTick, public ::testing::WithParamInterface<DeviceGateCase> {};

TEST_P(DeviceGates, an_inactive_device_closes_the_segment_with_its_reason_and_gap) {
  const int64_t seen = open_and_extend();
  desktop(GetParam().desktop);
  advance(5'000);  // past the device cache
  auto result = tick();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_FALSE(result.value());
  auto stored = blocks();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["ended_by"], GetParam().reason);
  EXPECT_EQ(gaps(), (std::vector<json>{{{"started_at_ms", seen},
                                        {"ended_at_ms", now()},
                                        {"gap_type", GetParam().reason}}}));
  // The device stays inactive: later ticks gate without another block or gap.
  advance(5'000);
  EXPECT_FALSE(tick().value());
  EXPECT_EQ(blocks().size(), 1u);
  EXPECT_EQ(gaps().size(), 1u);
}

json changed(json base, const json& extra) {
  base.update(extra);
  return base;
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, DeviceGates,
    ::testing::Values(
        DeviceGateCase{"lid_closed",
                       {{"idleSeconds", 120},
                        {"lidClosed", true},
                        {"processes", {{{"pid", 700}, {"name", "Code"}}}}}},
        DeviceGateCase{"display_sleep", changed(test::front_window("Code", "main.cc", 120),
                                                {{"displayAsleep", true}})},
        DeviceGateCase{"screen_locked", changed(test::front_window("Code", "main.cc", 120),
                                                {{"screenLocked", true}})}),
    [](const auto& info) { return std::string(info.param.reason); });

TEST_F(CaptureTick, deep_idle_starts_at_three_hundred_seconds_and_leaves_no_gap) {
  desktop(test::front_window("Code", "main.cc", 299));
  ASSERT_TRUE(tick().value());
  advance(5'000);
  desktop(test::front_window("Code", "main.cc", 300));
  EXPECT_FALSE(tick().value());
  EXPECT_FALSE(open_segment());
  auto stored = blocks();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["ended_by"], "deep_idle");
  EXPECT_TRUE(gaps().empty());
}

TEST_F(CaptureTick, an_unreadable_idle_time_counts_as_deep_idle) {
  ASSERT_TRUE(tick().value());
  advance(4'000);
  home.set_faults({{"ioreg", {{"match", "IOHIDSystem"}, {"stdout", ""}}}});
  EXPECT_FALSE(tick().value());
  auto stored = blocks();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["ended_by"], "deep_idle");
}

TEST_F(CaptureTick, tracking_disabled_gates_without_closing_the_segment) {
  ASSERT_TRUE(tick().value());
  CaptureSettings off;
  off.tracking_enabled = false;
  off.capture_level = "domain_only";
  use_settings(off);
  advance(4'000);
  EXPECT_FALSE(tick().value());
  EXPECT_TRUE(open_segment());
  EXPECT_TRUE(blocks().empty());
}

TEST_F(CaptureTick, settings_that_cannot_be_read_fail_the_tick) {
  env_->read_settings = [](const AppHandle&) -> Result<CaptureSettings> {
    return Error{"settings: unavailable"};
  };
  auto result = tick();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "settings: unavailable");
}

TEST_F(CaptureTick, an_excluded_front_application_is_never_stored) {
  CaptureSettings settings;
  settings.capture_level = "domain_only";
  settings.excluded_apps = {"code"};
  ASSERT_TRUE(tick().value());  // opened before the exclusion was set
  use_settings(settings);
  advance(4'000);
  EXPECT_FALSE(tick().value());
  EXPECT_FALSE(open_segment());
  advance(4'000);
  EXPECT_FALSE(tick().value());
  auto stored = blocks();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["ended_by"], "excluded_context");
  EXPECT_TRUE(stored_segment().empty());
}

TEST_F(CaptureTick, placeholder_carries_the_last_windows_for_just_under_ten_minutes) {
  VisibleContextSummary editor;
  editor.source_type = "app";
  editor.app_name = "Code";
  editor.title = "main.cc";
  app.managed<VisibleContextsCache>()->store({display_layout_signature(app), {editor}, now()});
  // Ticks every 50 s keep clear of the break detection.
  ASSERT_TRUE(tick().value());
  for (int i = 0; i < 11; ++i) {
    advance(50'000);
    ASSERT_TRUE(tick().value());
  }
  advance(49'999);  // 599,999 ms after the pass
  auto stale = tick();
  ASSERT_TRUE(stale.ok() && stale.value());
  ASSERT_TRUE(stale.value()->visible_contexts);
  EXPECT_EQ(stale.value()->visible_contexts->at(0).app_name, "Code");
  EXPECT_EQ(test::metadata_json(*stale.value()->metadata).at("visibleContextsAgeMs"), 599'999);
  EXPECT_EQ(test::metadata_json(*stale.value()->metadata).at("visibleContextsFreshness"), "stale");
  advance(1);
  auto expired = tick();
  ASSERT_TRUE(expired.ok() && expired.value());
  EXPECT_FALSE(expired.value()->visible_contexts);
}

TEST_F(CaptureTick, placeholder_drops_the_last_windows_when_a_monitor_is_added) {
  app.managed<VisibleContextsCache>()->store({display_layout_signature(app), {{}}, now()});
  json two_screens = test::front_window("Code", "main.cc", 120);
  two_screens["monitors"].push_back({{"x", 1512}, {"y", 0}, {"w", 1920}, {"h", 1080}});
  desktop(two_screens);
  auto snapshot = tick();
  ASSERT_TRUE(snapshot.ok() && snapshot.value());
  EXPECT_FALSE(snapshot.value()->visible_contexts);
}

TEST_F(CaptureTick, command_replies_with_the_snapshot_text_or_null) {
  auto reply = capture_activity_tick(app);
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(json::parse(*reply)["sourceType"], "system");
  desktop(test::front_window("Code", "main.cc", 400));
  advance(2'000);
  reply = capture_activity_tick(app);
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(*reply, "null");
}

}  // namespace
}  // namespace vesperly

namespace vesperly {
namespace {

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
