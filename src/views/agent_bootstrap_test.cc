#include "views/agent_bootstrap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/database.h"
#include "testing/store_sql.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

using nlohmann::json;

class AgentBootstrapTest : public ::testing::Test {
 protected:
  void exec(const std::string& sql) { vesperly::test::exec_sql(app_, sql); }
  void block(const std::string& id, int64_t started_at, const std::string& app) {
    exec(
        "INSERT INTO activity_blocks_local(local_block_id, started_at_ms, ended_at_ms, "
        "duration_minutes, source_type, app_name, capture_level, created_at_ms) VALUES('" +
        id + "', " + std::to_string(started_at) + ", " + std::to_string(started_at + 60'000) +
        ", 1, 'app', '" + app + "', 'deep_context', 1)");
  }
  json bootstrap_json() {
    auto built = build_agent_bootstrap(app_);
    EXPECT_TRUE(built.ok()) << built.error();
    if (!built.ok()) return nullptr;
    return json::parse(serialize_agent_bootstrap(*built));
  }

  test::TempHome home_;
  AppHandle app_;
};

TEST_F(AgentBootstrapTest, an_empty_store_answers_a_ready_record_with_empty_lists) {
  auto built = build_agent_bootstrap(app_);
  ASSERT_TRUE(built.ok()) << built.error();
  const nlohmann::ordered_json reply =
      nlohmann::ordered_json::parse(serialize_agent_bootstrap(*built));
  std::vector<std::string> members;
  for (const auto& [name, value] : reply.items()) members.push_back(name);
  EXPECT_EQ(members,
            (std::vector<std::string>{
                "dbReady", "deviceId", "deviceName", "platform", "trackingEnabled", "privateMode",
                "captureLevel", "excludedApps", "excludedDomains", "permissions", "pendingBlocks",
                "lastSyncAtMs", "currentSnapshot", "recentActivity", "syncLogs"}));
  EXPECT_EQ(reply["dbReady"], true);
  EXPECT_EQ(reply["platform"], "macos");
  EXPECT_EQ(reply["pendingBlocks"], 0);
  EXPECT_TRUE(reply["lastSyncAtMs"].is_null());
  EXPECT_EQ(reply["recentActivity"], nlohmann::ordered_json::array());
  EXPECT_EQ(reply["syncLogs"], nlohmann::ordered_json::array());
  EXPECT_EQ(reply["excludedApps"], nlohmann::ordered_json::array());
  EXPECT_TRUE(reply["permissions"].contains("browser_context_source"));
}

TEST_F(AgentBootstrapTest, the_journal_shows_the_eight_newest_entries_newest_first) {
  for (int i = 1; i <= 9; ++i) {
    exec("INSERT INTO sync_logs(created_at_ms, success, count, message) VALUES(" +
         std::to_string(i * 1000) + ", " + std::to_string(i % 2) + ", " + std::to_string(i) +
         ", 'run " + std::to_string(i) + "')");
  }
  const json reply = bootstrap_json();
  ASSERT_EQ(reply["syncLogs"].size(), 8u);
  EXPECT_EQ(reply["syncLogs"][0],
            json::parse(R"({"createdAtMs":9000,"success":true,"count":9,"message":"run 9"})"));
  EXPECT_EQ(reply["syncLogs"][7]["createdAtMs"], 2000);
  EXPECT_EQ(reply["lastSyncAtMs"], 9000);
}

TEST_F(AgentBootstrapTest, recent_activity_takes_six_newest_then_drops_the_excluded_ones) {
  block("old", 1'000, "Code");
  for (int i = 0; i < 6; ++i) block("hidden" + std::to_string(i), 10'000 + i, "Secret");
  exec("UPDATE local_settings SET value = '[\"Secret\"]' WHERE key = 'excludedApps'");
  const json reply = bootstrap_json();
  EXPECT_EQ(reply["recentActivity"], json::array());
  EXPECT_EQ(reply["excludedApps"], json::parse(R"(["Secret"])"));
  EXPECT_EQ(reply["pendingBlocks"], 1);

  block("new", 20'000, "Code");
  const json later = bootstrap_json();
  ASSERT_EQ(later["recentActivity"].size(), 1u);
  EXPECT_EQ(later["recentActivity"][0]["localBlockId"], "new");
}

}  // namespace
}  // namespace vesperly
