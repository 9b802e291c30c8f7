// The queue of a test's own runtime against a real store in a temporary home; the runtime's stop
// joins the writer before the home goes.
#include "store/write_queue.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/database.h"
#include "store/settings.h"
#include "store/write_queue_stats.h"
#include "testing/temp_home.h"
#include "testing/write_queue_wait.h"

namespace vesperly {
namespace {

class WriteQueueTest : public ::testing::Test {
 protected:
  // Opened up front: the first open derives the key, which must not eat into a flush's 5 s.
  void SetUp() override { ASSERT_TRUE(ensure_db_connections(app).ok()); }
  void TearDown() override { app.stop(); }

  int64_t count_blocks() {
    auto db = db_read_lock(app);
    EXPECT_TRUE(db.ok()) << db.error();
    if (!db.ok()) return -1;
    auto stmt = (*db)->prepare("SELECT count(*) FROM activity_blocks_local");
    if (!stmt.ok() || !*stmt->step()) return -1;
    return stmt->column_int64(0);
  }

  std::optional<std::string> setting(const std::string& key) {
    auto db = db_read_lock(app);
    if (!db.ok()) return std::nullopt;
    auto value = get_setting_optional_string(**db, key);
    return value.ok() ? *value : std::nullopt;
  }

  test::TempHome home;
  AppHandle app;
};

BlockRow block(const std::string& id) {
  return BlockRow{
      .local_block_id = id, .duration_minutes = 1, .source_type = "app", .app_name = "Terminal"};
}

TEST_F(WriteQueueTest, operations_before_the_start_are_lost) {
  enqueue_write_op(app, SetSetting{SettingKey::kPlan, "early"});
  EXPECT_FALSE(flush_write_queue(app));  // its marker is dropped too, so it does not wait
  ASSERT_TRUE(start_write_queue(app).ok());
  ASSERT_TRUE(start_write_queue(app).ok());  // a second start changes nothing
  enqueue_write_op(app, SetSetting{SettingKey::kLastRecoveryReason, "late"});
  ASSERT_TRUE(test::flush_write_queue_patiently(app));
  EXPECT_EQ(setting("plan"), std::nullopt);
  EXPECT_EQ(setting("lastRecoveryReason"), "late");
}

TEST_F(WriteQueueTest, operations_from_one_thread_are_applied_in_order_before_flush_returns) {
  ASSERT_TRUE(start_write_queue(app).ok());
  for (int i = 0; i < 40; ++i) {
    enqueue_write_op(app, FlushBlock{block("b" + std::to_string(i)), FlushReason::kContextSwitch, false});
    enqueue_write_op(app, SetSetting{SettingKey::kLastCaptureTickAtMs, std::to_string(i)});
  }
  ASSERT_TRUE(test::flush_write_queue_patiently(app));
  EXPECT_EQ(count_blocks(), 40);
  EXPECT_EQ(setting("lastCaptureTickAtMs"), "39");
  EXPECT_EQ(write_queue_stats_snapshot(app).errors, 0u);
}

TEST_F(WriteQueueTest, flush_stops_waiting_while_the_writer_is_held_elsewhere_and_nothing_is_lost) {
  ASSERT_TRUE(start_write_queue(app).ok());
  {
    auto held = db_write_lock(app);
    ASSERT_TRUE(held.ok()) << held.error();
    enqueue_write_op(app, FlushBlock{block("held"), FlushReason::kContextSwitch, false});
    EXPECT_FALSE(flush_write_queue(app));  // gives up after 5 s: the writer waits for the lock held here
    auto stmt = (*held)->prepare("SELECT count(*) FROM activity_blocks_local");
    ASSERT_TRUE(stmt.ok() && *stmt->step());
    EXPECT_EQ(stmt->column_int64(0), 0);
  }
  ASSERT_TRUE(test::flush_write_queue_patiently(app));
  EXPECT_EQ(count_blocks(), 1);
}

// The stop is the program's last word to the writer: what was queued before it is committed
// without a flush, the writer has ended when the stop returns, and later operations are dropped.
TEST_F(WriteQueueTest, stop_commits_everything_queued_and_joins_the_writer) {
  std::mutex lines_mutex;
  std::vector<std::string> lines;
  WriterOptions options;
  options.log = [&](const std::string& line) {
    std::lock_guard<std::mutex> lock(lines_mutex);
    lines.push_back(line);
  };
  ASSERT_TRUE(start_write_queue(app, options).ok());
  for (int i = 0; i < 200; ++i) {
    enqueue_write_op(app, FlushBlock{block("q" + std::to_string(i)), FlushReason::kContextSwitch,
                                     false});
  }
  enqueue_write_op(app, SetSetting{SettingKey::kPlan, "queued last"});
  app.stop();
  {
    std::lock_guard<std::mutex> lock(lines_mutex);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "[write-queue] writer thread exiting");
  }
  EXPECT_EQ(count_blocks(), 200);
  EXPECT_EQ(setting("plan"), "queued last");

  enqueue_write_op(app, FlushBlock{block("after"), FlushReason::kContextSwitch, false});
  EXPECT_FALSE(flush_write_queue(app)) << "nothing answers a flush after the stop";
  EXPECT_EQ(count_blocks(), 200);
}

}  // namespace
}  // namespace vesperly
