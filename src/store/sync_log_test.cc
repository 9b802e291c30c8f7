#include "store/sync_log.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <string>
#include <vector>

#include "store/boot_snapshot_cache.h"
#include "store/database.h"
#include "testing/fake_clock.h"
#include "testing/store_sql.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

constexpr int64_t kNow = 1'709'337'540'000;

class SyncLogTest : public ::testing::Test {
 protected:
  void exec(const std::string& sql) { vesperly::test::exec_sql(app_, sql); }

  void blocks(int count) {
    for (int i = 0; i < count; ++i) {
      exec(
          "INSERT INTO activity_blocks_local(local_block_id, started_at_ms, ended_at_ms, "
          "duration_minutes, source_type, capture_level, created_at_ms) VALUES('b" +
          std::to_string(i) + "', " + std::to_string(i) + ", 60000, 1, 'app', 'deep_context', 1)");
    }
  }

  // local_block_id -> synced_at_ms, NULL as -1.
  std::map<std::string, int64_t> stamps() {
    std::map<std::string, int64_t> out;
    auto db = db_write_lock(app_);
    auto stmt = (*db)->prepare(
        "SELECT local_block_id, coalesce(synced_at_ms, -1) FROM activity_blocks_local");
    while (stmt.ok() && *stmt->step()) out[stmt->column_text(0)] = stmt->column_int64(1);
    return out;
  }

  void limit_parameters(int limit) {
    auto db = db_write_lock(app_);
    ASSERT_TRUE(db.ok());
    sqlite3_limit((*db)->raw(), SQLITE_LIMIT_VARIABLE_NUMBER, limit);
  }

  test::TempHome home_;
  AppHandle app_;
  test::FakeClock clock_{kNow};
};

TEST_F(SyncLogTest, marking_stamps_known_ids_and_passes_over_unknown_ones) {
  blocks(3);
  const uint64_t generation = boot_snapshot_generation(app_);
  auto marked = mark_synced_batch(app_, {{"b0", "missing", "b2"}, std::nullopt}, clock_);
  ASSERT_TRUE(marked.ok()) << marked.error();
  EXPECT_TRUE(*marked);
  EXPECT_EQ(stamps(), (std::map<std::string, int64_t>{{"b0", kNow}, {"b1", -1}, {"b2", kNow}}));
  EXPECT_GT(boot_snapshot_generation(app_), generation);

  // A given stamp wins, zero included, and replaces an earlier one.
  ASSERT_TRUE(mark_synced_batch(app_, {{"b0"}, 0}, clock_).ok());
  EXPECT_EQ(stamps()["b0"], 0);
}

TEST_F(SyncLogTest, an_empty_id_list_changes_nothing_but_still_marks_the_snapshot) {
  blocks(1);
  const uint64_t generation = boot_snapshot_generation(app_);
  auto marked = mark_synced_batch(app_, {{}, std::nullopt}, clock_);
  ASSERT_TRUE(marked.ok());
  EXPECT_EQ(stamps()["b0"], -1);
  EXPECT_GT(boot_snapshot_generation(app_), generation);
}

TEST_F(SyncLogTest, more_ids_than_the_engine_takes_in_one_statement_are_all_stamped) {
  blocks(11);
  limit_parameters(4);  // three ids per statement
  std::vector<std::string> ids;
  for (int i = 0; i < 11; ++i) ids.push_back("b" + std::to_string(i));
  auto marked = mark_synced_batch(app_, {ids, 7}, clock_);
  ASSERT_TRUE(marked.ok()) << marked.error();
  for (const auto& [id, stamp] : stamps()) EXPECT_EQ(stamp, 7) << id;
}

TEST_F(SyncLogTest, a_failure_in_a_later_statement_stamps_nothing_at_all) {
  blocks(6);
  limit_parameters(4);
  exec(
      "CREATE TRIGGER refuse_b5 BEFORE UPDATE ON activity_blocks_local "
      "WHEN old.local_block_id = 'b5' BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const uint64_t generation = boot_snapshot_generation(app_);
  auto marked = mark_synced_batch(app_, {{"b0", "b1", "b2", "b3", "b4", "b5"}, 7}, clock_);
  ASSERT_FALSE(marked.ok());
  EXPECT_EQ(marked.error(), "mark_synced_batch: refused");
  for (const auto& [id, stamp] : stamps()) EXPECT_EQ(stamp, -1) << id;
  EXPECT_EQ(boot_snapshot_generation(app_), generation);
}

TEST_F(SyncLogTest, the_journal_stores_values_unchanged_and_reads_success_as_exactly_one) {
  ASSERT_TRUE(record_sync_log_blocking(app_, {false, -3, ""}, clock_).ok());
  ASSERT_TRUE(record_sync_log_blocking(app_, {true, 12, "uploaded"}, clock_).ok());
  exec("INSERT INTO sync_logs(created_at_ms, success, count, message) VALUES(5, 2, 1, 'two')");

  auto db = db_read_lock(app_);
  ASSERT_TRUE(db.ok());
  auto query =
      (*db)->prepare("SELECT created_at_ms, success, count, message FROM sync_logs ORDER BY id");
  ASSERT_TRUE(query.ok());
  EXPECT_EQ(collect_sync_log_rows(*query),
            (std::vector<SyncLogEntry>{
                {kNow, false, -3, ""}, {kNow, true, 12, "uploaded"}, {5, false, 1, "two"}}));
}

TEST(SyncLogRows, rows_with_a_column_of_the_wrong_type_are_left_out) {
  auto db = Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  ASSERT_TRUE(db.ok());
  auto query = db->prepare(
      "SELECT * FROM (VALUES (1, 1, 2, 'kept'), (2, 1, 2, NULL), (3, 1, 2.5, 'real count'), "
      "('x', 1, 2, 'text time'), (5, 0, 0, 'last'))");
  ASSERT_TRUE(query.ok()) << query.error();
  EXPECT_EQ(collect_sync_log_rows(*query),
            (std::vector<SyncLogEntry>{{1, true, 2, "kept"}, {5, false, 0, "last"}}));
}

TEST(SyncLogRows, an_entry_is_written_with_its_members_in_order) {
  EXPECT_EQ(serialize_sync_log_entry({42, true, 3, "ok \"done\""}),
            R"({"createdAtMs":42,"success":true,"count":3,"message":"ok \"done\""})");
}

}  // namespace
}  // namespace vesperly
