#include "capture/segment/segment_recovery.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "capture/segment/segment_flush.h"
#include "rules/workflow_classification.h"
#include "store/block_statements.h"
#include "store/settings.h"
#include "testing/metadata_json.h"
#include "testing/segment_store_test_support.h"
#include "testing/store_sql.h"
#include "testing/supervisor_test_support.h"

namespace vesperly {
namespace {

using nlohmann::json;
using test::FakeCapture;

OpenSegment stored_segment(int64_t started_at, int64_t last_seen) {
  OpenSegment s;
  s.signature = "app|code|main.cc";
  s.source_type = "app";
  s.app_name = "Code";
  s.title = "main.cc - vesperly";
  s.icon_url = "data:own-icon";
  s.capture_level = "deep_context";
  s.is_frontmost = true;
  s.started_at_ms = started_at;
  s.last_seen_at_ms = last_seen;
  s.last_checkpoint_at_ms = last_seen;
  s.switch_count = 3;
  s.checkpoint_count = 2;
  s.metadata = test::metadata_of(json{{"contextTitle", "main.cc"}});
  return s;
}

class SegmentRecoveryTest : public test::SegmentStoreTest {
 protected:
  void store(const OpenSegment& segment) {
    auto db = db_write_lock(app);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(save_segment(**db, segment).ok());
  }
  void exec(const std::string& sql) { vesperly::test::exec_sql(app, sql); }
  Result<SegmentRecovery> recover() {
    auto db = db_write_lock(app);
    if (!db.ok()) return Error{db.error()};
    return flush_segment_to_block(**db, app, icons_);
  }
  std::optional<OpenSegment> in_slot() {
    auto slot = open_segment_slot(app).lock("test");
    return **slot;
  }
  std::string setting(const std::string& key) {
    auto db = db_write_lock(app);
    return *get_setting_string(**db, key, "<none>");
  }

  int64_t now() { return fake_.now(); }

  FakeCapture fake_{app};
  std::vector<std::string> icon_requests_;
  // Records each application asked for and knows no icon.
  struct RecordingIcons final : BlockIconLookup {
    explicit RecordingIcons(std::vector<std::string>& asked) : asked(asked) {}
    std::optional<std::string> app_icon_url(Connection&, const AppHandle&,
                                            std::string_view name) override {
      asked.emplace_back(name);
      return std::nullopt;
    }
    std::vector<std::string>& asked;
  } icons_{icon_requests_};
};

TEST_F(SegmentRecoveryTest, a_copy_seen_exactly_180000_ms_ago_is_resumed_as_it_was) {
  const OpenSegment segment = stored_segment(now() - 600'000, now() - 180'000);
  store(segment);
  auto recovered = recover();
  ASSERT_TRUE(recovered.ok()) << recovered.error();
  EXPECT_EQ(*recovered, SegmentRecovery::kResumed);
  OpenSegment resumed = segment;
  resumed.resumed_after_restart = true;
  EXPECT_EQ(in_slot(), resumed);
  EXPECT_EQ(stored_rows("SELECT signature FROM open_activity_segment").size(), 1u);
  EXPECT_TRUE(stored_rows("SELECT * FROM activity_blocks_local").empty());
  EXPECT_EQ(setting("lastRecoveryReason"), "none");
}

TEST_F(SegmentRecoveryTest, a_copy_seen_180001_ms_ago_becomes_a_stale_recovery_block_and_gap) {
  start_writer();
  const int64_t last_seen = now() - 180'001;
  store(stored_segment(last_seen - 300'000, last_seen));
  auto recovered = recover();
  ASSERT_TRUE(recovered.ok()) << recovered.error();
  EXPECT_EQ(*recovered, SegmentRecovery::kFlushed);
  EXPECT_EQ(in_slot(), std::nullopt);

  auto blocks = stored_rows("SELECT * FROM activity_blocks_local");
  ASSERT_EQ(blocks.size(), 1u);
  const json& b = blocks[0];
  EXPECT_EQ(b["ended_by"], "stale_recovery");
  EXPECT_EQ(b["started_at_ms"], last_seen - 300'000);
  EXPECT_EQ(b["ended_at_ms"], last_seen);
  EXPECT_EQ(b["duration_minutes"], 5);
  EXPECT_EQ(b["created_at_ms"], now());
  EXPECT_EQ(b["sample_count"], 1);
  EXPECT_EQ(b["switch_count"], 3);
  EXPECT_EQ(b["title"], "main.cc - vesperly");
  EXPECT_EQ(b["workflow_class"], std::string(workflow_class_name(compute_local_classification(
                                     "Code", std::nullopt, "app", std::nullopt, false))));
  EXPECT_EQ(b["workflow_classifier_version"], 1);
  const json metadata = json::parse(b["metadata_json"].get<std::string>());
  EXPECT_EQ(metadata["flushReason"], "stale_recovery");
  EXPECT_EQ(metadata["checkpointCount"], 2);
  EXPECT_EQ(metadata["contextTitle"], "main.cc");

  EXPECT_TRUE(stored_rows("SELECT * FROM open_activity_segment").empty());
  EXPECT_EQ(setting("lastRecoveryReason"), "stale_open_segment_recovered");
  auto gaps = stored_rows("SELECT started_at_ms, ended_at_ms, gap_type FROM device_gaps");
  ASSERT_EQ(gaps.size(), 1u);
  EXPECT_EQ(
      gaps[0],
      (json{{"started_at_ms", last_seen}, {"ended_at_ms", now()}, {"gap_type", "stale_recovery"}}));
}

TEST_F(SegmentRecoveryTest, the_icon_of_an_application_block_is_asked_for_others_keep_their_own) {
  OpenSegment app_segment = stored_segment(now() - 900'000, now() - 900'000);
  store(app_segment);
  ASSERT_TRUE(recover().ok());
  auto blocks = stored_rows(
      "SELECT icon_url, ended_at_ms, duration_minutes FROM "
      "activity_blocks_local");
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_TRUE(blocks[0]["icon_url"].is_null());
  EXPECT_EQ(blocks[0]["ended_at_ms"], now() - 900'000 + 30'000);
  EXPECT_EQ(blocks[0]["duration_minutes"], 1);
  EXPECT_EQ(icon_requests_, std::vector<std::string>{"Code"});
}

// Recovery writes its block itself, in its own transaction; the row must still be the one the
// write queue stores when the same segment is flushed for the same reason at the same moment.
TEST_F(SegmentRecoveryTest, a_recovered_block_is_the_row_a_flush_of_the_segment_stores) {
  const OpenSegment segment = stored_segment(now() - 900'000, now() - 800'000);
  store(segment);
  ASSERT_TRUE(recover().ok());
  const std::string columns = "SELECT * FROM activity_blocks_local ORDER BY id";
  std::vector<json> recovered = stored_rows(columns);
  exec("DELETE FROM activity_blocks_local");
  start_writer();
  ASSERT_TRUE(
      enqueue_segment_flush(app, segment, FlushReason::kStaleRecovery, fake_.clock()).ok());
  std::vector<json> flushed = stored_rows(columns);
  ASSERT_EQ(recovered.size(), 1u);
  ASSERT_EQ(flushed.size(), 1u);
  for (json* row : {&recovered[0], &flushed[0]}) {
    // Row numbers and generated ids are each store's own.
    row->erase("id");
    row->erase("local_block_id");
  }
  EXPECT_EQ(recovered[0], flushed[0]);
}

TEST_F(SegmentRecoveryTest, a_browser_block_keeps_the_segments_icon) {
  OpenSegment page = stored_segment(now() - 900'000, now() - 800'000);
  page.source_type = "browser";
  page.domain = "docs.example.com";
  store(page);
  ASSERT_TRUE(recover().ok());
  auto blocks = stored_rows("SELECT icon_url FROM activity_blocks_local");
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0]["icon_url"], "data:own-icon");
  EXPECT_TRUE(icon_requests_.empty());
}

TEST_F(SegmentRecoveryTest, an_empty_table_changes_nothing) {
  auto recovered = recover();
  ASSERT_TRUE(recovered.ok());
  EXPECT_EQ(*recovered, SegmentRecovery::kNothingStored);
  EXPECT_EQ(setting("lastRecoveryReason"), "none");
  EXPECT_TRUE(stored_rows("SELECT * FROM device_gaps").empty());
}

TEST_F(SegmentRecoveryTest, a_failed_insert_rolls_back_and_leaves_the_row_for_the_next_start) {
  start_writer();
  store(stored_segment(now() - 900'000, now() - 800'000));
  exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON activity_blocks_local "
      "BEGIN SELECT RAISE(ABORT, 'UNIQUE constraint failed'); END");
  auto recovered = recover();
  ASSERT_FALSE(recovered.ok());
  EXPECT_EQ(recovered.error(), "flush_segment_to_block insert: UNIQUE constraint failed");
  EXPECT_EQ(stored_rows("SELECT * FROM open_activity_segment").size(), 1u);
  EXPECT_TRUE(stored_rows("SELECT * FROM device_gaps").empty());
  EXPECT_EQ(setting("lastRecoveryReason"), "none");

  exec("DROP TRIGGER refuse");
  auto again = recover();
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(*again, SegmentRecovery::kFlushed);
}

TEST_F(SegmentRecoveryTest, an_unreadable_row_is_logged_removed_and_start_up_goes_on) {
  store(stored_segment(now() - 900'000, now() - 800'000));
  exec("UPDATE open_activity_segment SET started_at_ms = 'yesterday'");
  ::testing::internal::CaptureStderr();
  auto recovered = recover();
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(recovered.ok()) << recovered.error();
  EXPECT_EQ(*recovered, SegmentRecovery::kDiscarded);
  EXPECT_EQ(log,
            "[recovery] warning: removing unreadable open segment: load_open_segment: column 12 "
            "(started_at_ms) is not an integer\n");
  EXPECT_TRUE(stored_rows("SELECT * FROM open_activity_segment").empty());
  EXPECT_TRUE(stored_rows("SELECT * FROM activity_blocks_local").empty());
}

TEST_F(SegmentRecoveryTest, invalid_metadata_json_only_loses_the_metadata) {
  store(stored_segment(now() - 60'000, now() - 1'000));
  exec("UPDATE open_activity_segment SET metadata_json = '{not json'");
  ASSERT_TRUE(recover().ok());
  ASSERT_TRUE(in_slot().has_value());
  EXPECT_EQ(in_slot()->metadata, std::nullopt);
}

TEST_F(SegmentRecoveryTest, a_later_call_leaves_this_processs_own_segment_alone) {
  start_writer();
  store(stored_segment(now() - 60'000, now() - 1'000));
  ASSERT_EQ(*recover(), SegmentRecovery::kResumed);

  // The tick moves on; the stored copy is its older checkpoint, fresh or already stale.
  OpenSegment live = *in_slot();
  live.last_seen_at_ms = now();
  live.switch_count = 9;
  **open_segment_slot(app).lock("test") = live;
  for (int64_t seen_ago : {10'000, 400'000}) {
    store(stored_segment(now() - 500'000, now() - seen_ago));
    auto recovered = recover();
    ASSERT_TRUE(recovered.ok());
    EXPECT_EQ(*recovered, SegmentRecovery::kNotNeeded);
    EXPECT_EQ(in_slot(), live);
  }
  EXPECT_TRUE(stored_rows("SELECT * FROM activity_blocks_local").empty());
}

TEST_F(SegmentRecoveryTest, after_a_stale_flush_a_later_call_writes_no_second_block) {
  start_writer();
  store(stored_segment(now() - 900'000, now() - 800'000));
  ASSERT_EQ(*recover(), SegmentRecovery::kFlushed);
  // A new segment of this process is checkpointed and then goes stale in the table.
  store(stored_segment(now() - 700'000, now() - 600'000));
  ASSERT_EQ(*recover(), SegmentRecovery::kNotNeeded);
  EXPECT_EQ(stored_rows("SELECT * FROM activity_blocks_local").size(), 1u);
}

TEST(ParseMetadataJson, valid_json_of_any_kind_parses_and_anything_else_is_none) {
  EXPECT_EQ(parse_metadata_json(R"({"a":1})"), json({{"a", 1}}));
  EXPECT_EQ(parse_metadata_json("[1]"), json::array({1}));
  EXPECT_EQ(parse_metadata_json("{"), std::nullopt);
  EXPECT_EQ(parse_metadata_json(""), std::nullopt);
}

}  // namespace
}  // namespace vesperly
