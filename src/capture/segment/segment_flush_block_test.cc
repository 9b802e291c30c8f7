// What a flushed segment's block holds of its own: its span in minutes and its end, its
// columns, and its metadata with the flush's facts written over members of their names.
#include "capture/segment/segment_flush.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "capture/core/capture_revision.h"
#include "capture/core/meeting_records.h"
#include "testing/segment_flush_test_support.h"

namespace vesperly {
namespace {

using nlohmann::json;
using test::cursor_segment;
using test::kNow;
using test::kStart;
using test::SegmentFlushStore;
using test::standup;

struct SpanCase {
  const char* name;
  int64_t span_ms;  // last seen minus start
  uint64_t minutes;
  int64_t ended_offset_ms;
};

class BlockSpan : public ::testing::TestWithParam<SpanCase> {};

TEST_P(BlockSpan, minutes_and_end_at_their_boundaries) {
  const SpanCase& c = GetParam();
  EXPECT_EQ(block_duration_minutes(kStart, kStart + c.span_ms), c.minutes);
  EXPECT_EQ(block_ended_at_ms(kStart, kStart + c.span_ms), kStart + c.ended_offset_ms);
}

INSTANTIATE_TEST_SUITE_P(Spans, BlockSpan,
                         ::testing::Values(SpanCase{"seen_once", 0, 1, 30'000},
                                           SpanCase{"clock_went_back", -5'000, 1, 30'000},
                                           SpanCase{"one_ms", 1, 1, 1},
                                           SpanCase{"just_under_a_minute", 59'999, 1, 59'999},
                                           SpanCase{"just_under_two_minutes", 119'999, 1, 119'999},
                                           SpanCase{"two_minutes", 120'000, 2, 120'000},
                                           SpanCase{"an_hour", 3'600'000, 60, 3'600'000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BlockSpan, extreme_stored_times_neither_overflow_nor_wrap) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  EXPECT_EQ(block_ended_at_ms(kMax - 10, kMax - 10), kMax);
  EXPECT_EQ(block_duration_minutes(kMin, kMax), static_cast<uint64_t>(UINT64_MAX / 60'000));
}

TEST_F(SegmentFlushStore, a_flushed_segment_becomes_one_block_and_its_stored_checkpoint_goes) {
  start_writer();
  OpenSegment segment = cursor_segment(125'000);
  enqueue_save_segment(app, segment);
  const uint64_t before = capture_revision(app);
  ASSERT_TRUE(enqueue_segment_flush(app, segment, FlushReason::kContextSwitch, *clock_).ok());
  EXPECT_EQ(capture_revision(app), before + 1);

  const auto rows = blocks();
  ASSERT_EQ(rows.size(), 1u);
  const json& b = rows[0];
  EXPECT_THAT(b["local_block_id"].get<std::string>(),
              ::testing::MatchesRegex("block_[0-9]+_[0-9]+"));
  EXPECT_EQ(b["started_at_ms"], kStart);
  EXPECT_EQ(b["ended_at_ms"], kStart + 125'000);
  EXPECT_EQ(b["duration_minutes"], 2);
  EXPECT_EQ(b["source_type"], "app");
  EXPECT_EQ(b["app_name"], "Cursor");
  EXPECT_EQ(b["title"], "main.cc");
  EXPECT_EQ(b["icon_url"], nullptr);  // an app window's icon comes from the icon map only
  EXPECT_EQ(b["idle_seconds"], 4);
  EXPECT_EQ(b["switch_count"], 2);
  EXPECT_EQ(b["sample_count"], 1);
  EXPECT_EQ(b["target_category"], "deep_work");
  EXPECT_EQ(b["local_classification"], "deep_work");
  EXPECT_EQ(b["is_private"], 0);
  EXPECT_EQ(b["created_at_ms"], kNow);
  EXPECT_EQ(b["ended_by"], "context_switch");
  EXPECT_EQ(b["meeting_overlay_json"], nullptr);
  EXPECT_EQ(metadata_of(b), (json{{"appWorkspace", "vesperly"},
                                  {"flushReason", "context_switch"},
                                  {"switchCount", 2},
                                  {"checkpointCount", 3},
                                  {"workflowTags", {"coding"}}}));
  EXPECT_TRUE(stored_rows("SELECT * FROM open_activity_segment").empty());
}

TEST_F(SegmentFlushStore, block_members_follow_the_segment_and_its_metadata) {
  start_writer();
  // A meeting segment whose class was never stored, without a title of its own.
  OpenSegment meeting = cursor_segment(0);
  meeting.source_type = "meeting";
  meeting.app_name = "zoom.us";
  meeting.title.reset();
  meeting.started_at_ms = kStart + 1;
  meeting.metadata = test::metadata_of(
      json{{"contextTitle", "Standup"}, {"meetingOverlay", serialize_live_meeting(standup())}});
  ASSERT_TRUE(enqueue_segment_flush(app, meeting, FlushReason::kDeepIdle, *clock_).ok());

  // A browser segment keeps its own icon; metadata that is not an object starts over.
  OpenSegment page = cursor_segment(60'000);
  page.source_type = "browser";
  page.app_name = "Safari";
  page.domain = "netflix.com";
  page.target_category = "knowledge_synthesis";
  page.started_at_ms = kStart + 2;
  page.metadata.reset();
  page.foreign_metadata = "[1,2]";
  ASSERT_TRUE(enqueue_segment_flush(app, page, FlushReason::kLidClosed, *clock_).ok());

  const auto rows = blocks();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["title"], "Standup");
  EXPECT_EQ(rows[0]["target_category"], "workflow_management");
  EXPECT_EQ(rows[0]["local_classification"], "workflow_management");
  EXPECT_EQ(rows[0]["ended_at_ms"], kStart + 1 + 30'000);
  EXPECT_EQ(rows[0]["duration_minutes"], 1);
  EXPECT_EQ(rows[0]["meeting_overlay_json"], serialize_meeting_overlay_info(standup()));

  EXPECT_EQ(rows[1]["icon_url"], "file:///own-icon.png");
  EXPECT_EQ(rows[1]["target_category"], "knowledge_synthesis");
  EXPECT_EQ(rows[1]["local_classification"], "personal_other");
  EXPECT_EQ(metadata_of(rows[1]), (json{{"flushReason", "lid_closed"},
                                        {"switchCount", 2},
                                        {"checkpointCount", 3},
                                        {"workflowTags", {"streaming"}}}));
}

TEST_F(SegmentFlushStore, the_flush_facts_replace_members_of_their_names_in_any_form) {
  start_writer();
  OpenSegment brief = cursor_segment(60'000);
  brief.title = "New notification";
  brief.metadata = test::metadata_of(json{{"checkpointCount", 1.5},
                                          {"flushReason", 7},
                                          {"isInterrupt", "no"},
                                          {"switchCount", "many"},
                                          {"workflowTags", "x"},
                                          {"zoom", 2}});
  ASSERT_TRUE(enqueue_segment_flush(app, brief, FlushReason::kContextSwitch, *clock_).ok());
  const auto rows = blocks();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["metadata_json"],
            R"({"checkpointCount":3,"flushReason":"context_switch","isInterrupt":true,)"
            R"("switchCount":2,"workflowTags":["coding"],"zoom":2})");
}

}  // namespace
}  // namespace vesperly
