#include "activity/merge_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "activity/key_list.h"
#include "store/database.h"
#include "testing/fake_clock.h"
#include "testing/store_sql.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr int64_t kMergeT0 = 1'700'000'000'000;

struct RegistryRow {
  std::string aliases;
  int64_t updated_at_ms = 0;
};

struct MarkRow {
  int64_t reverted = 0;
  std::optional<int64_t> reverted_at_ms;
};

class MergeLogTest : public ::testing::Test {
 protected:
  void exec(const std::string& sql) { vesperly::test::exec_sql(app_, sql); }

  void registry(const std::string& key, const std::string& aliases) {
    auto db = db_write_lock(app_);
    ASSERT_TRUE(db.ok()) << db.error();
    auto stmt = (*db)->prepare(
        "INSERT INTO destination_registry(canonical_key, label, aliases, created_at_ms, "
        "updated_at_ms) VALUES(?1, 'L', ?2, 1, 1)");
    ASSERT_TRUE(stmt.ok()) << stmt.error();
    ASSERT_TRUE(stmt->bind_text(1, key).ok());
    ASSERT_TRUE(stmt->bind_text(2, aliases).ok());
    ASSERT_TRUE(stmt->run().ok());
  }

  RegistryRow stored(const std::string& key) {
    auto db = db_write_lock(app_);
    EXPECT_TRUE(db.ok()) << db.error();
    auto stmt = (*db)->prepare(
        "SELECT aliases, updated_at_ms FROM destination_registry WHERE canonical_key = ?1");
    EXPECT_TRUE(stmt.ok());
    EXPECT_TRUE(stmt->bind_text(1, key).ok());
    auto row = stmt->step();
    EXPECT_TRUE(row.ok() && *row) << key;
    return {stmt->column_text(0), stmt->column_int64(1)};
  }

  MarkRow mark(int64_t id) {
    auto db = db_write_lock(app_);
    EXPECT_TRUE(db.ok()) << db.error();
    auto stmt = (*db)->prepare("SELECT reverted, reverted_at_ms FROM merge_log WHERE id = ?1");
    EXPECT_TRUE(stmt.ok());
    EXPECT_TRUE(stmt->bind_int64(1, id).ok());
    auto row = stmt->step();
    EXPECT_TRUE(row.ok() && *row) << id;
    return {stmt->column_int64(0), stmt->column_optional_int64(1)};
  }

  int64_t log(const std::string& source, const std::string& target, double confidence = 0.9) {
    auto id = log_merge_blocking(
        app_, {source, target, "Target " + target, confidence, "prefix_overlap", "manual"}, clock_);
    EXPECT_TRUE(id.ok()) << id.error();
    return id.ok() ? *id : -1;
  }

  std::vector<std::string> listed_sources() {
    auto entries = get_merge_log_blocking(app_);
    EXPECT_TRUE(entries.ok()) << entries.error();
    std::vector<std::string> out;
    if (entries.ok()) {
      for (const auto& e : *entries) out.push_back(e.source_key);
    }
    return out;
  }

  void revert(int64_t id) {
    auto done = revert_merge_blocking(app_, id, clock_);
    ASSERT_TRUE(done.ok()) << done.error();
  }

  test::TempHome home_;
  AppHandle app_;
  test::FakeClock clock_{kMergeT0};
};

TEST_F(MergeLogTest, logged_merges_get_increasing_ids_and_list_newest_first) {
  const int64_t first = log("a", "A");
  clock_.advance_ms(5);
  const int64_t second = log("b", "B");
  EXPECT_GT(second, first);
  EXPECT_THAT(listed_sources(), ElementsAre("b", "a"));

  auto entries = get_merge_log_blocking(app_);
  ASSERT_TRUE(entries.ok());
  EXPECT_EQ(merge_log_entry_text(entries->front()),
            R"({"appliedAtMs":1700000000005,"confidence":0.9,"id":)" + std::to_string(second) +
                R"(,"reason":"prefix_overlap","sourceKey":"b","targetKey":"B",)"
                R"("targetLabel":"Target B","tier":"manual"})");
  EXPECT_EQ(mark(first).reverted, 0);
  EXPECT_FALSE(mark(first).reverted_at_ms);
}

TEST_F(MergeLogTest, logging_changes_nothing_in_the_registry_and_tests_nothing) {
  registry("canon", R"(["x"])");
  log("x", "canon");
  log("x", "canon");
  EXPECT_EQ(listed_sources().size(), 2u);
  EXPECT_EQ(stored("canon").aliases, R"(["x"])");
  EXPECT_EQ(stored("canon").updated_at_ms, 1);
}

TEST_F(MergeLogTest, confidences_the_table_cannot_hold_or_show) {
  auto nan = log_merge_blocking(
      app_, {"a", "b", "B", std::numeric_limits<double>::quiet_NaN(), "r", "auto"}, clock_);
  ASSERT_FALSE(nan.ok());
  EXPECT_EQ(nan.error(), "log_merge exec: NOT NULL constraint failed: merge_log.confidence");

  log("inf", "b", std::numeric_limits<double>::infinity());
  auto entries = get_merge_log_blocking(app_);
  ASSERT_TRUE(entries.ok());
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_TRUE(
      nlohmann::json::parse(merge_log_entry_text(entries->front()))["confidence"].is_null());
}

TEST_F(MergeLogTest, revert_takes_the_key_out_of_every_holder_and_hides_the_entry) {
  registry("canon", R"(["raw","other","raw"])");
  registry("second", R"(["raw"])");
  registry("lookalike", R"(["x\"raw"])");  // holds the quoted text, not the element
  registry("unrelated", R"(["rawer"])");
  const int64_t id = log("raw", "canon");
  const int64_t kept = log("other", "canon");
  clock_.advance_ms(100);
  revert(id);

  EXPECT_EQ(stored("canon").aliases, R"(["other"])");
  EXPECT_EQ(stored("canon").updated_at_ms, kMergeT0 + 100);
  EXPECT_EQ(stored("second").aliases, "[]");
  // A holder found by the text search is written back even when nothing was removed.
  EXPECT_EQ(stored("lookalike").aliases, R"(["x\"raw"])");
  EXPECT_EQ(stored("lookalike").updated_at_ms, kMergeT0 + 100);
  EXPECT_EQ(stored("unrelated").updated_at_ms, 1);
  EXPECT_THAT(listed_sources(), ElementsAre("other"));
  EXPECT_EQ(mark(id).reverted, 1);
  EXPECT_EQ(mark(id).reverted_at_ms, kMergeT0 + 100);
  EXPECT_EQ(mark(kept).reverted, 0);
}

TEST_F(MergeLogTest, revert_finds_keys_that_need_escaping_in_the_stored_list) {
  const std::string key = "say \"hi\" \\ there";
  registry("canon", key_list_text({key, "kept"}));
  revert(log(key, "canon"));
  EXPECT_EQ(stored("canon").aliases, R"(["kept"])");
}

TEST_F(MergeLogTest, revert_without_holders_only_marks) {
  registry("canon", R"(["else"])");
  const int64_t id = log("gone", "canon");
  revert(id);
  EXPECT_EQ(stored("canon").updated_at_ms, 1);
  EXPECT_EQ(mark(id).reverted, 1);
  EXPECT_THAT(listed_sources(), IsEmpty());
}

TEST_F(MergeLogTest, holder_whose_list_is_not_an_array_of_texts_is_left_alone) {
  registry("odd", R"({"raw":"raw"})");
  registry("mixed", R"(["raw", 1])");
  registry("canon", R"(["raw"])");
  const int64_t id = log("raw", "canon");
  clock_.advance_ms(3);
  revert(id);
  EXPECT_EQ(stored("odd").aliases, R"({"raw":"raw"})");
  EXPECT_EQ(stored("odd").updated_at_ms, 1);
  EXPECT_EQ(stored("mixed").aliases, R"(["raw", 1])");
  EXPECT_EQ(stored("canon").aliases, "[]");
  EXPECT_EQ(mark(id).reverted, 1);
}

TEST_F(MergeLogTest, reverting_twice_succeeds_and_moves_the_revert_time_on) {
  registry("canon", R"(["raw"])");
  const int64_t id = log("raw", "canon");
  revert(id);
  clock_.advance_ms(50);
  registry("again", R"(["raw"])");  // registered again meanwhile
  revert(id);
  EXPECT_EQ(mark(id).reverted_at_ms, kMergeT0 + 50);
  EXPECT_EQ(stored("again").aliases, "[]");
}

TEST_F(MergeLogTest, unknown_id_fails_and_changes_nothing) {
  registry("canon", R"(["raw"])");
  auto done = revert_merge_blocking(app_, 4242, clock_);
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error(), "revert_merge select: Query returned no rows");
  EXPECT_EQ(stored("canon").aliases, R"(["raw"])");
}

TEST_F(MergeLogTest, revert_that_fails_part_way_keeps_every_alias_list) {
  registry("canon", R"(["raw","b"])");
  registry("second", R"(["raw"])");
  const int64_t id = log("raw", "canon");
  exec(
      "CREATE TRIGGER refuse_mark BEFORE UPDATE ON merge_log BEGIN SELECT RAISE(ABORT, 'mark "
      "refused'); END");
  clock_.advance_ms(10);
  auto done = revert_merge_blocking(app_, id, clock_);
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error(), "revert_merge mark: mark refused");
  EXPECT_EQ(stored("canon").aliases, R"(["raw","b"])");
  EXPECT_EQ(stored("canon").updated_at_ms, 1);
  EXPECT_EQ(stored("second").aliases, R"(["raw"])");
  EXPECT_EQ(mark(id).reverted, 0);
  EXPECT_THAT(listed_sources(), ElementsAre("raw"));
}

}  // namespace
}  // namespace vesperly
