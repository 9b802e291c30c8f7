#include "activity/live_block.h"
#include "testing/metadata_json.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>

#include "base/stable_hash.h"

namespace vesperly {
namespace {

using nlohmann::json;

constexpr int64_t kStart = 1'709'337'540'000;
constexpr int64_t kLiveMax = std::numeric_limits<int64_t>::max();

OpenSegment segment(int64_t started_at = kStart, int64_t last_seen_at = kStart) {
  OpenSegment s;
  s.signature = "app|Xcode|main.swift";
  s.source_type = "app";
  s.app_name = "Xcode";
  s.title = "main.swift";
  s.icon_url = "icon://xcode";
  s.capture_level = "deep_context";
  s.target_category = "deep_work";
  s.started_at_ms = started_at;
  s.last_seen_at_ms = last_seen_at;
  s.idle_seconds = 4;
  s.switch_count = 2;
  s.checkpoint_count = 2;
  return s;
}

void set_open(const AppHandle& app, std::optional<OpenSegment> s) {
  auto slot = open_segment_slot(app).lock("test");
  ASSERT_TRUE(slot.ok());
  **slot = std::move(s);
}

struct SpanCase {
  std::string name;
  int64_t started_at;
  int64_t last_seen_at;
  int64_t ended_at;
  int64_t minutes;
};

void PrintTo(const SpanCase& c, std::ostream* os) { *os << c.name; }

class LiveBlockSpan : public ::testing::TestWithParam<SpanCase> {};

// A live block is still growing, so a begun minute counts (a stored block drops it).
TEST_P(LiveBlockSpan, ends_at_least_half_a_minute_after_its_start_and_rounds_minutes_up) {
  const SpanCase& c = GetParam();
  const ActivityBlock block = live_block_from_segment(segment(c.started_at, c.last_seen_at));
  EXPECT_EQ(block.started_at_ms, c.started_at);
  EXPECT_EQ(block.ended_at_ms, c.ended_at);
  EXPECT_EQ(block.duration_minutes, c.minutes);
}

INSTANTIATE_TEST_SUITE_P(
    Spans, LiveBlockSpan,
    ::testing::Values(
        SpanCase{"started_this_instant", kStart, kStart, kStart + 30'000, 1},
        SpanCase{"last_seen_before_start", kStart, kStart - 5'000, kStart + 30'000, 1},
        SpanCase{"exactly_one_minute", kStart, kStart + 60'000, kStart + 60'000, 1},
        SpanCase{"one_minute_one_second", kStart, kStart + 61'000, kStart + 61'000, 2},
        SpanCase{"start_at_the_end_of_time", kLiveMax - 10, kLiveMax - 10, kLiveMax, 1},
        SpanCase{"span_beyond_the_range", std::numeric_limits<int64_t>::min(), kLiveMax, kLiveMax,
                 kLiveMax / 60'000}),
    [](const auto& info) { return info.param.name; });

TEST(LiveBlock, copies_the_segment_and_derives_the_rest) {
  const ActivityBlock block = live_block_from_segment(segment());
  EXPECT_EQ(block.local_block_id,
            "open_" + stable_hash_hex("app|Xcode|main.swift::" + std::to_string(kStart)));
  EXPECT_EQ(block.source_type, "app");
  EXPECT_EQ(block.app_name, "Xcode");
  EXPECT_EQ(block.domain, std::nullopt);
  EXPECT_EQ(block.title, "main.swift");
  EXPECT_EQ(block.icon_url, "icon://xcode");
  EXPECT_EQ(block.capture_level, "deep_context");
  EXPECT_EQ(block.idle_seconds, 4);
  EXPECT_EQ(block.switch_count, 2);
  EXPECT_EQ(block.sample_count, 3);
  EXPECT_EQ(block.target_category, "deep_work");
  EXPECT_EQ(block.target_project_id, std::nullopt);
  EXPECT_EQ(block.local_classification, "deep_work");
  EXPECT_FALSE(block.synced);
  EXPECT_FALSE(block.is_private);
  EXPECT_EQ(block.workflow_class, "deep_work");
  EXPECT_EQ(block.metadata_json, std::nullopt);
  EXPECT_EQ(block.meeting_overlay_json, std::nullopt);
}

TEST(LiveBlock, identifier_lasts_as_long_as_the_segment) {
  const std::string first = live_block_from_segment(segment(kStart, kStart)).local_block_id;
  EXPECT_EQ(live_block_from_segment(segment(kStart, kStart + 90'000)).local_block_id, first);
  // A new segment with the same signature starts later and so is a new block.
  EXPECT_NE(live_block_from_segment(segment(kStart + 1, kStart + 1)).local_block_id, first);
}

TEST(LiveBlock, private_segment_is_privacy_protected_but_keeps_its_category) {
  OpenSegment s = segment();
  s.is_private = true;
  const ActivityBlock block = live_block_from_segment(s);
  EXPECT_TRUE(block.is_private);
  EXPECT_EQ(block.workflow_class, "privacy_protected");
  EXPECT_EQ(block.local_classification, "deep_work");
}

TEST(LiveBlock, object_metadata_is_marked_and_its_members_lifted) {
  OpenSegment s = segment();
  s.metadata = test::metadata_of(json::parse(R"({
    "interactionShape": "typing", "interactionMode": "editing", "interactionConfidence": 1,
    "interactionSource": "native", "interactionEvidence": [1, 2], "surfaceKind": "editor",
    "meetingOverlay": {"active": true, "provider": "zoom", "confidence": 0.5,
                       "source": "window", "startedAtMs": 5}})"));
  const ActivityBlock block = live_block_from_segment(s);
  ASSERT_TRUE(block_metadata_value(block));
  EXPECT_EQ((*block_metadata_value(block))["isOpenSegment"], true);
  EXPECT_EQ(block.interaction_shape, "typing");
  EXPECT_EQ(block.interaction_mode, "editing");
  EXPECT_EQ(block.interaction_confidence, 1.0);
  EXPECT_EQ(block.interaction_source, "native");
  EXPECT_EQ(block.interaction_evidence, json::parse("[1,2]"));
  EXPECT_EQ(block.surface_kind, "editor");
  EXPECT_EQ(block.meeting_overlay_json,
            R"({"active":true,"provider":"zoom","meetingTitle":null,"confidence":0.5,)"
            R"("source":"window","startedAtMs":5})");
}

TEST(LiveBlock, other_metadata_is_copied_unmarked_and_lifts_nothing) {
  OpenSegment s = segment();
  // Metadata that is no object, as a stored segment of an older build may hold.
  s.foreign_metadata = "[1,2]";
  ActivityBlock block = live_block_from_segment(s);
  EXPECT_EQ(block.metadata_json, "[1,2]");
  EXPECT_EQ(block.surface_kind, std::nullopt);
  EXPECT_EQ(block.interaction_evidence, std::nullopt);

  // An overlay that does not read as one is left out rather than copied.
  s.foreign_metadata.reset();
  s.metadata =
      test::metadata_of(json::parse(R"({"meetingOverlay": {"active": "yes"}, "surfaceKind": 3})"));
  block = live_block_from_segment(s);
  EXPECT_EQ(block.meeting_overlay_json, std::nullopt);
  EXPECT_EQ(block.surface_kind, std::nullopt);
}

TEST(OpenSegmentLiveBlock, nothing_without_a_segment_or_for_an_excluded_one) {
  AppHandle app;
  set_open(app, std::nullopt);
  EXPECT_EQ(open_segment_live_block(app, ExclusionLists{}), std::nullopt);

  set_open(app, segment());
  ASSERT_TRUE(open_segment_live_block(app, ExclusionLists{}));
  EXPECT_EQ(open_segment_live_block(app, ExclusionLists{{" xcode "}, {}}), std::nullopt);

  OpenSegment page = segment();
  page.domain = "docs.example.com";
  set_open(app, page);
  EXPECT_EQ(open_segment_live_block(app, ExclusionLists{{}, {"example.com"}}), std::nullopt);
}

TEST(OpenSegmentLiveBlock, poisoned_slot_gives_nothing) {
  AppHandle app;
  set_open(app, segment());
  try {
    auto slot = open_segment_slot(app).lock("test");
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(open_segment_live_block(app, ExclusionLists{}), std::nullopt);
}

}  // namespace
}  // namespace vesperly
