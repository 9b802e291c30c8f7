// The writer's rows: each typed operation through the real writer comes back as the stored
// columns it must be, and of a batch's segment saves and stamps only the right one lands.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_text.h"
#include "store/write_queue.h"
#include "testing/metadata_json.h"
#include "testing/parsed_json.h"
#include "testing/writer_cycle_test_support.h"

namespace vesperly {
namespace {

using test::segment;
using test::WriterCycleTest;

struct SegmentChoiceCase {
  std::vector<uint64_t> sequences;
  std::string expected_signature;
};

// One typed row through the real writer, and the stored columns it must come back as.
struct RoundTripCase {
  const char* name;
  std::function<WriteOp()> op;
  const char* query;
  const char* stored;  // the row as a JSON array, NULL as null
};

class RowRoundTripTest : public WriterCycleTest,
                         public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(RowRoundTripTest, stored_row_holds_every_member_that_went_in) {
  run({GetParam().op()});
  for (const auto& line : logs) EXPECT_EQ(line.find(" error: "), std::string::npos) << line;
  auto conn = db->lock("test");
  auto stmt = (*conn)->prepare(GetParam().query);
  ASSERT_TRUE(stmt.ok()) << stmt.error();
  ASSERT_TRUE(*stmt->step());
  nlohmann::json row = nlohmann::json::array();
  for (int i = 0; i < stmt->column_count(); ++i) {
    switch (stmt->column_type(i)) {
      case SQLITE_INTEGER: row.push_back(stmt->column_int64(i)); break;
      case SQLITE_NULL: row.push_back(nullptr); break;
      default: row.push_back(stmt->column_text(i));
    }
  }
  EXPECT_EQ(row, test::parsed_json(GetParam().stored));
}

const RoundTripCase kRowRoundTripTestCases[] = {
        RoundTripCase{
            "block",
            [] {
              return FlushBlock{
                  BlockRow{.local_block_id = "block_7",
                           .started_at_ms = 1'700'000'000'000,
                           .ended_at_ms = 1'700'000'180'000,
                           .duration_minutes = 3,
                           .source_type = "browser",
                           .app_name = "Safari",
                           .domain = "docs.rs",
                           .title = "serde - Rust",
                           .icon_url = "data:image/png;base64,QQ",
                           .capture_level = "deep_context",
                           .idle_seconds = 12,
                           .switch_count = 4,
                           .sample_count = 1,
                           .target_category = "deep_work",
                           .local_classification = "deep_work",
                           .is_private = false,
                           .created_at_ms = 1'700'000'180'005,
                           .metadata_json = json_text(nlohmann::json{{"z", 1}, {"flushReason", "idle_away"}}),
                           .meeting_overlay_json = R"({"meetingActive":false})"},
                  FlushReason::kIdleAway, false};
            },
            "SELECT local_block_id, started_at_ms, ended_at_ms, duration_minutes, source_type, "
            "app_name, domain, title, icon_url, capture_level, idle_seconds, switch_count, "
            "sample_count, target_category, local_classification, is_private, created_at_ms, "
            "metadata_json, ended_by, meeting_overlay_json FROM activity_blocks_local",
            R"(["block_7", 1700000000000, 1700000180000, 3, "browser", "Safari", "docs.rs",
                "serde - Rust", "data:image/png;base64,QQ", "deep_context", 12, 4, 1,
                "deep_work", "deep_work", 0, 1700000180005,
                "{\"flushReason\":\"idle_away\",\"z\":1}", "idle_away",
                "{\"meetingActive\":false}"])"},
        RoundTripCase{
            "block_without_optional_members",
            [] {
              return FlushBlock{BlockRow{.local_block_id = "bare", .source_type = "app"},
                                EndedBy::from_text("user asked"), false};
            },
            "SELECT app_name, domain, title, metadata_json, meeting_overlay_json, ended_by "
            "FROM activity_blocks_local",
            R"([null, null, null, null, null, "user asked"])"},
        RoundTripCase{
            "segment",
            [] {
              return SaveSegment{OpenSegment{.signature = "app::Code::main.cc",
                                             .source_type = "app",
                                             .app_name = "Code",
                                             .title = "main.cc",
                                             .capture_level = "deep_context",
                                             .is_private = true,
                                             .screen_index = -1,
                                             .screen_name = "Built-in",
                                             .is_frontmost = true,
                                             .target_category = "deep_work",
                                             .started_at_ms = 10,
                                             .last_seen_at_ms = 20,
                                             .last_checkpoint_at_ms = 15,
                                             .idle_seconds = 2,
                                             .switch_count = 3,
                                             .checkpoint_count = 4,
                                             .metadata = test::metadata_of(
                                                 nlohmann::json{{"b", {1, 2}}, {"a", nullptr}})},
                                 1};
            },
            "SELECT id, signature, source_type, app_name, domain, title, icon_url, capture_level, "
            "is_private, screen_index, screen_name, is_frontmost, target_category, started_at_ms, "
            "last_seen_at_ms, last_checkpoint_at_ms, idle_seconds, switch_count, "
            "checkpoint_count, metadata_json FROM open_activity_segment",
            R"([1, "app::Code::main.cc", "app", "Code", null, "main.cc", null, "deep_context",
                1, -1, "Built-in", 1, "deep_work", 10, 20, 15, 2, 3, 4,
                "{\"a\":null,\"b\":[1,2]}"])"},
        RoundTripCase{
            "gap",
            [] {
              return InsertGap{DeviceGap{.gap_id = "gap_5_1",
                                         .started_at_ms = 5,
                                         .ended_at_ms = 3,
                                         .gap_type = GapType::kScreenLocked,
                                         .created_at_ms = 9}};
            },
            "SELECT gap_id, started_at_ms, ended_at_ms, gap_type, created_at_ms FROM device_gaps",
            R"(["gap_5_1", 5, 3, "screen_locked", 9])"},
        RoundTripCase{"setting",
                      [] {
                        return SetSetting{SettingKey::kLastCaptureTickAtMs, "1700000000123"};
                      },
                      "SELECT key, value FROM local_settings WHERE key = 'lastCaptureTickAtMs'",
                      R"(["lastCaptureTickAtMs", "1700000000123"])"}};

INSTANTIATE_TEST_SUITE_P(
    Rows, RowRoundTripTest,
    ::testing::ValuesIn(kRowRoundTripTestCases),
    [](const auto& info) { return std::string(info.param.name); });

class SegmentChoiceTest : public WriterCycleTest,
                          public ::testing::WithParamInterface<SegmentChoiceCase> {};

TEST_P(SegmentChoiceTest, highest_sequence_wins_and_ties_go_to_the_first) {
  std::vector<WriteOp> ops;
  for (size_t i = 0; i < GetParam().sequences.size(); ++i) {
    // Built in place: GCC 12 takes a moved-from variant temporary for uninitialized here.
    ops.emplace_back(std::in_place_type<SaveSegment>, segment("seg_" + std::to_string(i)),
                     GetParam().sequences[i]);
  }
  run(std::move(ops));
  EXPECT_EQ(text("SELECT signature FROM open_activity_segment"), GetParam().expected_signature);
  // Skipped saves are not counted: one applied operation.
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0].text, "1");
}

const SegmentChoiceCase kSegmentChoiceTestCases[] = {SegmentChoiceCase{{7, 9, 8}, "seg_1"},
                                           SegmentChoiceCase{{9, 9}, "seg_0"},
                                           SegmentChoiceCase{{3}, "seg_0"},
                                           SegmentChoiceCase{{0, UINT64_MAX, 5}, "seg_1"}};

INSTANTIATE_TEST_SUITE_P(Sequences, SegmentChoiceTest,
                         ::testing::ValuesIn(kSegmentChoiceTestCases),
                         [](const auto& info) {
                           std::string name = "sequences";
                           for (uint64_t s : info.param.sequences) name += "_" + std::to_string(s);
                           return name;
                         });

struct StampCase {
  const char* name;
  StampSegmentSeen stamp;
  int64_t expected_last_seen;
};

class SegmentStampTest : public WriterCycleTest, public ::testing::WithParamInterface<StampCase> {};

// The stored segment started at 1 and was last seen at 50.
TEST_P(SegmentStampTest, moves_only_the_named_segment_and_only_forward) {
  OpenSegment stored = segment("seg_a");
  stored.last_seen_at_ms = 50;
  run({SaveSegment{stored, 1}});
  run({GetParam().stamp});
  EXPECT_EQ(scalar("SELECT last_seen_at_ms FROM open_activity_segment"),
            GetParam().expected_last_seen);
  EXPECT_EQ(text("SELECT signature FROM open_activity_segment"), "seg_a");
  EXPECT_TRUE(logs_starting("[write-queue] stamp_segment_seen error").empty());
}

const StampCase kSegmentStampTestCases[] = {StampCase{"later_tick", {"seg_a", 1, 70}, 70},
                      StampCase{"older_stamp_than_the_row", {"seg_a", 1, 40}, 50},
                      StampCase{"another_signature", {"seg_b", 1, 70}, 50},
                      StampCase{"same_signature_other_start", {"seg_a", 2, 70}, 50}};

INSTANTIATE_TEST_SUITE_P(
    Stamps, SegmentStampTest,
    ::testing::ValuesIn(kSegmentStampTestCases),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vesperly
