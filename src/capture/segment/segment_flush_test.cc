// The closers of the open segment: the tick's flush, the flush command, the stop, each emptying
// the slot and refreshing the start-up snapshot, a failed flush that keeps the segment open, a
// poisoned slot each reports in its own words, and the flush reasons' texts.
#include "capture/segment/segment_flush.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "capture/core/capture_revision.h"
#include "store/boot_snapshot_cache.h"
#include "testing/segment_flush_test_support.h"

namespace vesperly {
namespace {

using nlohmann::json;
using test::cursor_segment;
using test::kNow;
using test::kStart;
using test::SegmentFlushStore;
using test::standup;

TEST_F(SegmentFlushStore, flush_open_segment_empties_the_slot_and_refreshes_the_start_up_snapshot) {
  start_writer();
  put_open(cursor_segment(90'000));
  const uint64_t generation = boot_snapshot_generation(app);
  ASSERT_TRUE(flush_open_segment(app, FlushReason::kExcludedContext).ok());
  EXPECT_FALSE(open_now());
  EXPECT_GT(boot_snapshot_generation(app), generation);
  EXPECT_EQ(refreshes_, 1);
  const auto rows = blocks();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["ended_by"], "excluded_context");
  EXPECT_EQ(rows[0]["created_at_ms"], kNow);

  // Nothing open: no block and no revision, but the snapshot is still refreshed.
  const uint64_t revision = capture_revision(app);
  ASSERT_TRUE(flush_open_segment(app, FlushReason::kDeepIdle).ok());
  EXPECT_EQ(capture_revision(app), revision);
  EXPECT_EQ(refreshes_, 2);
  EXPECT_EQ(blocks().size(), 1u);
}

TEST_F(SegmentFlushStore, the_flush_command_answers_whether_a_segment_was_open) {
  start_writer();
  const uint64_t revision = capture_revision(app);
  auto none = flush_active_segment(app, EndedBy::from_text("user asked"));
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_FALSE(*none);
  EXPECT_EQ(capture_revision(app), revision);
  EXPECT_EQ(refreshes_, 0);

  put_open(cursor_segment(90'000));
  auto flushed = flush_active_segment(app, EndedBy::from_text("user asked"));
  ASSERT_TRUE(flushed.ok()) << flushed.error();
  EXPECT_TRUE(*flushed);
  EXPECT_FALSE(open_now());
  EXPECT_EQ(refreshes_, 1);
  const auto rows = blocks();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["ended_by"], "user asked");  // free text, stored unchanged
}

TEST_F(SegmentFlushStore, a_segment_whose_flush_fails_stays_open_for_the_next_flush) {
  start_writer();
  put_open(cursor_segment(90'000));
  auto failed = flush_segment_in_slot(
      app, [](const OpenSegment&) -> Status { return Error{"serialize block json: broken"}; });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "serialize block json: broken");
  ASSERT_TRUE(open_now());
  EXPECT_EQ(*open_now(), cursor_segment(90'000));

  ASSERT_TRUE(flush_open_segment(app, FlushReason::kContextSwitch).ok());
  EXPECT_FALSE(open_now());
  EXPECT_EQ(blocks().size(), 1u);
}

TEST_F(SegmentFlushStore, every_closer_reports_a_poisoned_slot_with_its_own_text) {
  put_open(cursor_segment(90'000));
  poison_slot();
  const std::string expected = "flush segment lock: poisoned lock: another task failed inside";
  const uint64_t revision = capture_revision(app);

  Status by_tick = flush_open_segment(app, FlushReason::kDeepIdle);
  ASSERT_FALSE(by_tick.ok());
  EXPECT_EQ(by_tick.error(), expected);
  auto by_command = flush_active_segment(app, EndedBy::from_text("user asked"));
  ASSERT_FALSE(by_command.ok());
  EXPECT_EQ(by_command.error(), expected);
  Status by_stop = flush_open_segment_for_stop(app, FlushReason::kAppExit);
  ASSERT_FALSE(by_stop.ok());
  EXPECT_EQ(by_stop.error(), expected);

  EXPECT_EQ(capture_revision(app), revision);
  EXPECT_EQ(refreshes_, 0);
}

TEST_F(SegmentFlushStore, the_stop_closes_the_segment_through_the_environment) {
  start_writer();
  put_open(cursor_segment(90'000));
  ASSERT_TRUE(flush_open_segment_for_stop(app, FlushReason::kAppExit).ok());
  EXPECT_FALSE(open_now());
  const auto rows = blocks();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["ended_by"], "app_exit");
}

TEST(FlushReason, every_reason_reads_back_from_its_text) {
  for (FlushReason reason :
       {FlushReason::kContextSwitch, FlushReason::kIdleAway, FlushReason::kDeepIdle,
        FlushReason::kSleepBreak, FlushReason::kStaleRecovery, FlushReason::kLidClosed,
        FlushReason::kDisplaySleep, FlushReason::kScreenLocked, FlushReason::kExcludedContext,
        FlushReason::kPhantomAlternation, FlushReason::kAppExit, FlushReason::kPrivateMode,
        FlushReason::kTrackingDisabled}) {
    EXPECT_EQ(parse_flush_reason(flush_reason_text(reason)), reason);
  }
  EXPECT_EQ(flush_reason_text(FlushReason::kPhantomAlternation), "phantom_alternation");
  EXPECT_EQ(parse_flush_reason("user asked"), std::nullopt);
}

}  // namespace
}  // namespace vesperly
