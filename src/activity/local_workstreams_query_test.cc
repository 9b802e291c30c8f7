// The local workstreams listed from the store: the range, today's blocks and the open segment,
// the links the user stored and the store's missing tables.
#include "activity/local_workstreams.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "capture/segment/open_segment.h"
#include "store/database.h"
#include "testing/fake_clock.h"
#include "testing/local_workstreams_test_support.h"
#include "testing/store_sql.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using test::keys_of;
using test::kWorkstreamDay;
using test::kWorkstreamMinute;
using test::kWorkstreamT0;

class WorkstreamQueryTest : public ::testing::Test {
 protected:
  void exec(const std::string& sql) { vesperly::test::exec_sql(app_, sql); }

  void insert(const std::string& id, int64_t started, const std::string& app,
              const std::string& title, int64_t minutes = 5) {
    auto db = db_write_lock(app_);
    ASSERT_TRUE(db.ok()) << db.error();
    auto stmt = (*db)->prepare(
        "INSERT INTO activity_blocks_local(local_block_id, started_at_ms, ended_at_ms, "
        "duration_minutes, source_type, app_name, title, capture_level, created_at_ms) "
        "VALUES(?1, ?2, ?3, ?4, 'app', ?5, ?6, 'deep_context', ?2)");
    ASSERT_TRUE(stmt.ok()) << stmt.error();
    ASSERT_TRUE(stmt->bind_text(1, id).ok());
    ASSERT_TRUE(stmt->bind_int64(2, started).ok());
    ASSERT_TRUE(stmt->bind_int64(3, started + minutes * kWorkstreamMinute).ok());
    ASSERT_TRUE(stmt->bind_int64(4, minutes).ok());
    ASSERT_TRUE(stmt->bind_text(5, app).ok());
    ASSERT_TRUE(stmt->bind_text(6, title).ok());
    ASSERT_TRUE(stmt->run().ok());
  }

  std::vector<LocalWorkstream> query(std::optional<RangeArgs> range) {
    auto list = ws_query(app_, range, clock_);
    EXPECT_TRUE(list.ok()) << list.error();
    return list.ok() ? *list : std::vector<LocalWorkstream>{};
  }

  void link(UpdateWorkstreamLinkInput input) {
    auto done = update_ws_link(app_, input, clock_);
    ASSERT_TRUE(done.ok()) << done.error();
    EXPECT_TRUE(*done);
  }

  test::TempHome home_;
  AppHandle app_;
  test::FakeClock clock_{kWorkstreamT0};
};

TEST_F(WorkstreamQueryTest, range_is_inclusive_and_drops_excluded_apps) {
  insert("before", kWorkstreamT0 - 1, "Early", "e");
  insert("start", kWorkstreamT0, "Code", "main.cc");
  insert("secret", kWorkstreamT0 + kWorkstreamMinute, "Secret", "s");
  insert("end", kWorkstreamT0 + 10 * kWorkstreamMinute, "Code", "main.cc");
  insert("after", kWorkstreamT0 + 10 * kWorkstreamMinute + 1, "Late", "l");
  exec("UPDATE local_settings SET value = '[\"Secret\"]' WHERE key = 'excludedApps'");
  auto list = query(RangeArgs{kWorkstreamT0, kWorkstreamT0 + 10 * kWorkstreamMinute});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].key, "workstream::code::main.cc");
  EXPECT_EQ(list[0].block_count, 2);
  EXPECT_THAT(query(RangeArgs{kWorkstreamT0 + kWorkstreamDay, kWorkstreamT0 + 2 * kWorkstreamDay}), IsEmpty());
}

TEST_F(WorkstreamQueryTest, without_a_range_lists_todays_blocks) {
  const int64_t today = today_window(clock_).start_ms;
  insert("yesterday", today - kWorkstreamMinute, "Code", "old");
  insert("today", today + kWorkstreamMinute, "Code", "new");
  EXPECT_THAT(keys_of(query(std::nullopt)), ElementsAre("workstream::code::new"));
}

TEST_F(WorkstreamQueryTest, without_a_range_the_open_segment_joins_its_group) {
  const int64_t today = today_window(clock_).start_ms;
  insert("stored", today + kWorkstreamMinute, "Code", "main.cc");
  {
    auto slot = open_segment_slot(app_).lock("test");
    ASSERT_TRUE(slot.ok()) << slot.error();
    OpenSegment segment;
    segment.source_type = "app";
    segment.app_name = "CODE";
    segment.title = "MAIN.CC";
    segment.capture_level = "deep_context";
    segment.started_at_ms = today + 20 * kWorkstreamMinute;
    segment.last_seen_at_ms = today + 25 * kWorkstreamMinute;
    **slot = segment;
  }
  auto list = query(std::nullopt);
  {
    auto slot = open_segment_slot(app_).lock("test");
    ASSERT_TRUE(slot.ok());
    (*slot)->reset();
  }
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].block_count, 2);
  EXPECT_EQ(list[0].last_title, "MAIN.CC");
}

TEST_F(WorkstreamQueryTest, stored_links_name_the_group_and_a_bare_update_clears_them) {
  insert("a", kWorkstreamT0, "Code", "main.cc");
  const std::string key = "workstream::code::main.cc";
  link({key, "Engine", "p1", "Project"});
  auto list = query(RangeArgs{kWorkstreamT0, kWorkstreamT0});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "Engine");
  EXPECT_EQ(list[0].name_source, "manual");
  EXPECT_EQ(list[0].linked_project_id, "p1");

  clock_.advance_ms(1);
  link({key, std::nullopt, std::nullopt, std::nullopt});
  list = query(RangeArgs{kWorkstreamT0, kWorkstreamT0});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "main.cc");
  EXPECT_FALSE(list[0].name_source);
  EXPECT_FALSE(list[0].linked_project_id);

  // A link for a key no block has is kept and matches nothing.
  link({"workstream::nowhere::x", "Ghost", std::nullopt, std::nullopt});
  EXPECT_EQ(query(RangeArgs{kWorkstreamT0, kWorkstreamT0}).size(), 1u);
}

TEST_F(WorkstreamQueryTest, missing_link_table_lists_without_user_names) {
  insert("a", kWorkstreamT0, "Code", "main.cc");
  exec("DROP TABLE local_workstream_links");
  auto list = query(RangeArgs{kWorkstreamT0, kWorkstreamT0});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "main.cc");
  auto done = update_ws_link(app_, {"k", "n", std::nullopt, std::nullopt}, clock_);
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error(), "update_ws_link prepare: no such table: local_workstream_links");
}

TEST_F(WorkstreamQueryTest, missing_block_table_fails_with_its_step) {
  exec("DROP TABLE activity_blocks_local");
  auto list = ws_query(app_, RangeArgs{kWorkstreamT0, kWorkstreamT0}, clock_);
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error(), "ws_prepare: no such table: activity_blocks_local");
}

}  // namespace
}  // namespace vesperly
