#include "views/boot_snapshot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "activity/local_workstreams.h"
#include "base/local_day.h"
#include "store/boot_snapshot_cache.h"
#include "store/database.h"
#include "testing/fake_clock.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

using nlohmann::json;

constexpr int64_t kMinute = 60'000;

ActivityBlock block(std::optional<std::string> app, std::string title, int64_t minutes,
                    int64_t start_ms = 0) {
  ActivityBlock b;
  b.source_type = "app";
  b.app_name = std::move(app);
  b.title = std::move(title);
  b.duration_minutes = minutes;
  b.started_at_ms = start_ms;
  return b;
}

TEST(BootWorkstreams, keeps_the_eight_largest_in_minutes_then_key_order) {
  std::vector<ActivityBlock> today;
  const std::vector<std::pair<std::string, int64_t>> titles = {
      {"alpha", 5}, {"bravo", 9}, {"charlie", 1}, {"delta", 7},  {"echo", 7}, {"foxtrot", 2},
      {"golf", 30}, {"hotel", 3}, {"india", 4},   {"juliet", 6}, {"kilo", 8}, {"lima", 2}};
  for (size_t i = 0; i < titles.size(); ++i) {
    today.push_back(block("Code", titles[i].first, titles[i].second, static_cast<int64_t>(i)));
  }
  std::vector<std::string> keys;
  std::vector<int64_t> minutes;
  for (const BootWorkstreamEntry& entry : boot_workstreams(today)) {
    keys.push_back(entry.key);
    minutes.push_back(entry.minutes);
    EXPECT_EQ(entry.kind, "workstream");
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"workstream::code::golf", "workstream::code::bravo",
                                            "workstream::code::kilo", "workstream::code::delta",
                                            "workstream::code::echo", "workstream::code::juliet",
                                            "workstream::code::alpha", "workstream::code::india"}));
  EXPECT_EQ(minutes, (std::vector<int64_t>{30, 9, 8, 7, 7, 6, 5, 4}));
}

TEST(BootWorkstreams, groups_by_key_with_the_latest_blocks_label) {
  std::vector<BootWorkstreamEntry> entries = boot_workstreams({
      block(std::nullopt, "Notes", 3, 1),
      block("Code", "Read-Me", 10, 2),
      block("Code", "readme!", 5, 3),
  });
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0],
            (BootWorkstreamEntry{"workstream::code::readme", "readme!", "workstream", 15}));
  EXPECT_EQ(entries[1],
            (BootWorkstreamEntry{"workstream::desktop::notes", "Notes", "workstream", 3}));
  EXPECT_TRUE(boot_workstreams({}).empty());
}

class BootSnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ensure_db_connections(app).ok());
    home.write_file("macsim/desktop.json",
                    json{{"processes", {{{"pid", 501}, {"name", "Code"}, {"frontmost", true}}}},
                         {"inputMonitoring", true}}
                        .dump());
    clock.set_now_ms(local_day_window_at(clock.now_ms()).start_ms + 12 * 60 * kMinute);
  }
  void TearDown() override { invalidate_permission_cache(app); }

  void sql(const std::string& statement) {
    auto db = db_write_lock(app);
    ASSERT_TRUE(db.ok()) << db.error();
    auto done = (*db)->exec(statement);
    ASSERT_TRUE(done.ok()) << done.error();
  }
  void stored_block(const std::string& id, const std::string& title, int64_t start_ms,
                    int64_t minutes) {
    sql("INSERT INTO activity_blocks_local(local_block_id, started_at_ms, ended_at_ms, "
        "duration_minutes, source_type, app_name, title, capture_level, created_at_ms, "
        "target_category) VALUES('" +
        id + "', " + std::to_string(start_ms) + ", " +
        std::to_string(start_ms + minutes * kMinute) + ", " + std::to_string(minutes) +
        ", 'app', 'Code', '" + title + "', 'deep_context', 1, " + "'deep_work')");
  }
  struct Row {
    int64_t count = 0;
    int64_t id = 0;
    std::string payload;
    int64_t updated_at_ms = 0;
  };
  Row stored_row() {
    Row row;
    auto db = db_read_lock(app);
    EXPECT_TRUE(db.ok());
    if (!db.ok()) return row;
    auto stmt = (*db)->prepare(
        "SELECT count(*), max(id), max(payload_json), max(updated_at_ms) FROM "
        "desktop_boot_snapshot");
    if (!stmt.ok() || !*stmt->step()) return row;
    row.count = stmt->column_int64(0);
    row.id = stmt->column_int64(1);
    row.payload = stmt->column_text(2);
    row.updated_at_ms = stmt->column_int64(3);
    return row;
  }
  int64_t read_updated_at() {
    auto snapshot = boot_snapshot_cached(app, clock);
    EXPECT_TRUE(snapshot.ok()) << snapshot.error();
    return snapshot.ok() ? snapshot->updated_at_ms : -1;
  }

  test::TempHome home;
  AppHandle app;
  test::FakeClock clock{1'700'000'000'000};
};

TEST_F(BootSnapshotTest, serves_the_cached_copy_for_29999_ms_and_rebuilds_at_30000) {
  const int64_t built = read_updated_at();
  EXPECT_EQ(built, clock.now_ms());
  clock.advance_ms(29'999);
  EXPECT_EQ(read_updated_at(), built) << "a copy from the cache";
  EXPECT_EQ(stored_row().updated_at_ms, built) << "and nothing written";
  clock.advance_ms(1);
  EXPECT_EQ(read_updated_at(), clock.now_ms());
  EXPECT_EQ(stored_row().updated_at_ms, clock.now_ms());
}

TEST_F(BootSnapshotTest,
       a_dirty_mark_rebuilds_at_the_next_read_and_refresh_never_builds_the_first) {
  mark_boot_snapshot_dirty(app);
  ASSERT_TRUE(refresh_dirty_boot_snapshot(app, clock).ok());
  EXPECT_EQ(stored_row().count, 0) << "nothing cached, nothing built";

  const int64_t built = read_updated_at();
  clock.advance_ms(1'000);
  ASSERT_TRUE(refresh_dirty_boot_snapshot(app, clock).ok());
  EXPECT_EQ(read_updated_at(), built) << "not dirty: the refresh left it";
  mark_boot_snapshot_dirty(app);
  clock.advance_ms(1'000);
  ASSERT_TRUE(refresh_boot_snapshot(app).ok()) << "without the views installed: nothing";
  EXPECT_EQ(stored_row().updated_at_ms, built);
  install_boot_snapshot_rebuilder_for_views(app);
  ASSERT_TRUE(refresh_dirty_boot_snapshot(app, clock).ok());
  EXPECT_EQ(stored_row().updated_at_ms, clock.now_ms());
  EXPECT_EQ(read_updated_at(), clock.now_ms()) << "the refreshed copy is served";
  install_boot_snapshot_rebuilder(app, {});
}

// A block flushed while the snapshot is being built may be missing from it; its mark must
// survive the rebuild so the next read builds again.
TEST_F(BootSnapshotTest, a_mark_made_during_a_rebuild_keeps_the_new_snapshot_dirty) {
  bool mark_during_probe = true;
  install_agent_shell_probes(app, {[&] {
                               if (mark_during_probe) mark_boot_snapshot_dirty(app);
                               return false;
                             }});
  const int64_t first = read_updated_at();
  mark_during_probe = false;
  clock.advance_ms(10);
  const int64_t second = read_updated_at();
  EXPECT_EQ(second, first + 10) << "rebuilt although only 10 ms old";
  clock.advance_ms(10);
  EXPECT_EQ(read_updated_at(), second) << "no mark during that rebuild: served from the cache";
}

TEST_F(BootSnapshotTest, one_stored_row_holds_the_latest_payload) {
  stored_block("today-1", "Repo", clock.now_ms() - 90 * kMinute, 45);
  read_updated_at();
  clock.advance_ms(30'000);
  auto snapshot = boot_snapshot_cached(app, clock);
  ASSERT_TRUE(snapshot.ok()) << snapshot.error();
  Row row = stored_row();
  EXPECT_EQ(row.count, 1);
  EXPECT_EQ(row.id, 1);
  EXPECT_EQ(row.updated_at_ms, clock.now_ms());
  EXPECT_EQ(row.payload, *serialize_boot_snapshot(*snapshot));

  nlohmann::ordered_json payload = nlohmann::ordered_json::parse(row.payload);
  std::vector<std::string> members;
  for (auto it = payload.begin(); it != payload.end(); ++it) members.push_back(it.key());
  EXPECT_EQ(members, (std::vector<std::string>{"shell", "home", "recentActivity",
                                               "localWorkstreams", "updatedAtMs"}));
  EXPECT_EQ(payload["localWorkstreams"],
            nlohmann::ordered_json::parse(R"([{"key":"workstream::code::repo","label":"Repo",)"
                                          R"("kind":"workstream","minutes":45}])"));
  EXPECT_EQ(payload["home"]["metrics"]["activeTimeMinutes"], 45);
  EXPECT_EQ(payload["recentActivity"].size(), 1u);
  EXPECT_EQ(payload["shell"]["permissions"]["accessibility"], true);
  EXPECT_EQ(payload["updatedAtMs"], clock.now_ms());
}

TEST_F(BootSnapshotTest, an_empty_day_still_lists_older_blocks) {
  const int64_t yesterday = local_day_window_at(clock.now_ms()).start_ms - 120 * kMinute;
  for (int i = 0; i < 12; ++i) {
    stored_block("old-" + std::to_string(i), "Old", yesterday + i * kMinute, 1);
  }
  auto snapshot = boot_snapshot_cached(app, clock);
  ASSERT_TRUE(snapshot.ok()) << snapshot.error();
  EXPECT_EQ(snapshot->recent_activity.size(), 10u);
  EXPECT_EQ(snapshot->recent_activity.front().local_block_id, "old-11");
  EXPECT_TRUE(snapshot->local_workstreams.empty());
  EXPECT_EQ(snapshot->home, build_home_summary({}, workstream_label));
  std::string text = *serialize_boot_snapshot(*snapshot);
  EXPECT_EQ(text.rfind(R"({"shell":{"deviceId":)", 0), 0u);
  EXPECT_NE(text.find(R"(,"home":{"subtitle":"Desktop capture is active.)"), std::string::npos);
  EXPECT_NE(text.find(R"(,"localWorkstreams":[],"updatedAtMs":)"), std::string::npos);
}

TEST_F(BootSnapshotTest, a_failed_write_is_returned_and_the_next_read_tries_again) {
  const int64_t built = read_updated_at();
  mark_boot_snapshot_dirty(app);
  sql("DROP TABLE desktop_boot_snapshot");
  auto failed = boot_snapshot_cached(app, clock);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "write_boot_snapshot: no such table: desktop_boot_snapshot");
  sql("CREATE TABLE desktop_boot_snapshot (id INTEGER PRIMARY KEY CHECK (id = 1), "
      "payload_json TEXT NOT NULL, updated_at_ms INTEGER NOT NULL)");
  clock.advance_ms(5);
  EXPECT_EQ(read_updated_at(), built + 5) << "still dirty after the failure";
}

}  // namespace
}  // namespace vesperly
