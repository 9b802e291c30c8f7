#include "views/pending_uploads.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/database.h"
#include "testing/store_sql.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

class PendingUploads : public ::testing::Test {
 protected:
  void exec(const std::string& sql) { vesperly::test::exec_sql(app_, sql); }
  void blocks(int count, const std::string& prefix, const std::string& app, int64_t first_start) {
    std::string sql = "BEGIN;";
    for (int i = 0; i < count; ++i) {
      sql +=
          "INSERT INTO activity_blocks_local(local_block_id, started_at_ms, ended_at_ms, "
          "duration_minutes, source_type, app_name, capture_level, created_at_ms) VALUES('" +
          prefix + std::to_string(i) + "', " + std::to_string(first_start + i) +
          ", 0, 1, 'app', '" + app + "', 'deep_context', 1);";
    }
    exec(sql + "COMMIT;");
  }
  std::vector<std::string> ids(std::optional<int64_t> limit) {
    auto pending = get_pending_activity_blocks_blocking(app_, PendingArgs{limit});
    EXPECT_TRUE(pending.ok()) << pending.error();
    std::vector<std::string> out;
    if (pending.ok()) {
      for (const auto& b : *pending) out.push_back(b.local_block_id);
    }
    return out;
  }

  test::TempHome home_;
  AppHandle app_;
};

TEST_F(PendingUploads, the_limit_is_at_least_one_and_one_hundred_when_absent) {
  blocks(101, "b", "Code", 1'000);
  EXPECT_EQ(ids(0), std::vector<std::string>{"b0"});
  EXPECT_EQ(ids(-5), std::vector<std::string>{"b0"});
  EXPECT_EQ(ids(std::nullopt).size(), 100u);
  EXPECT_EQ(ids(1000).size(), 101u);
}

TEST_F(PendingUploads, excluded_and_synced_blocks_never_hold_back_the_rest) {
  blocks(3, "secret", "Secret", 1'000);
  blocks(2, "done", "Code", 2'000);
  blocks(2, "todo", "Code", 3'000);
  exec(
      "UPDATE activity_blocks_local SET synced_at_ms = 5 WHERE local_block_id LIKE 'done%';"
      "UPDATE local_settings SET value = '[\"secret\"]' WHERE key = 'excludedApps'");
  EXPECT_EQ(ids(2), (std::vector<std::string>{"todo0", "todo1"}));
}

}  // namespace
}  // namespace vesperly
