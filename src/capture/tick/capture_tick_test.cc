// The tick of a user who is away: the front application recorded as a placeholder, the
// breaks a clock jump or a stall makes, the last windows the placeholder carries, and the
// tick command's reply.
#include "capture/tick/capture_tick.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "capture/core/visible_contexts_cache.h"
#include "capture/tick/display_signature.h"
#include "testing/away_tick_test_support.h"
#include "testing/metadata_json.h"

namespace vesperly {
namespace {

using nlohmann::json;
using test::CaptureTick;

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
