#include "activity/mapping_rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/database.h"
#include "testing/fake_clock.h"
#include "testing/store_sql.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;

constexpr int64_t kMappingT0 = 1'700'000'000'000;
// 2024-03-01T10:00:00Z
constexpr int64_t kMappingMarchFirst10Utc = 1'709'287'200'000;

UpsertMappingRuleInput rule_input(std::optional<std::string> id, std::string label,
                                  std::string pattern = "Slack") {
  UpsertMappingRuleInput input;
  input.id = std::move(id);
  input.label = std::move(label);
  input.match_type = "app_equals";
  input.pattern = std::move(pattern);
  input.target_category = "communication";
  return input;
}

struct StoredRule {
  std::string label;
  std::optional<std::string> source;
  std::string pattern;
  std::optional<int64_t> last_learned_at_ms;
  int64_t is_active = 0;
  int64_t created_at_ms = 0;
  int64_t updated_at_ms = 0;
};

class MappingRulesTest : public ::testing::Test {
 protected:
  void exec(const std::string& sql) { vesperly::test::exec_sql(app_, sql); }

  std::optional<StoredRule> stored(const std::string& id) {
    auto db = db_write_lock(app_);
    EXPECT_TRUE(db.ok()) << db.error();
    auto stmt = (*db)->prepare(
        "SELECT label, source, pattern, last_learned_at_ms, is_active, created_at_ms, "
        "updated_at_ms FROM local_mapping_rules WHERE id = ?1");
    EXPECT_TRUE(stmt.ok()) << stmt.error();
    EXPECT_TRUE(stmt->bind_text(1, id).ok());
    auto row = stmt->step();
    if (!row.ok() || !*row) return std::nullopt;
    return StoredRule{stmt->column_text(0),  stmt->column_optional_text(1),
                      stmt->column_text(2),  stmt->column_optional_int64(3),
                      stmt->column_int64(4), stmt->column_int64(5),
                      stmt->column_int64(6)};
  }

  std::vector<std::string> listed_ids() {
    auto rules = list_rules(app_);
    EXPECT_TRUE(rules.ok()) << rules.error();
    std::vector<std::string> ids;
    for (const auto& rule : *rules) ids.push_back(rule.id);
    return ids;
  }

  test::TempHome home_;
  AppHandle app_;
  test::FakeClock clock_{kMappingT0};
};

TEST_F(MappingRulesTest, upsert_of_existing_id_replaces_values_but_keeps_created_at) {
  ASSERT_TRUE(upsert_rule(app_, rule_input("r1", "Chat"), clock_).ok());
  exec("UPDATE local_mapping_rules SET is_active = 0 WHERE id = 'r1'");
  clock_.advance_ms(5'000);

  auto input = rule_input("r1", "Team chat", "Slack Beta");
  input.target_project_id = "p9";
  auto reply = upsert_rule(app_, input, clock_);
  ASSERT_TRUE(reply.ok()) << reply.error();

  auto row = stored("r1");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->label, "Team chat");
  EXPECT_EQ(row->pattern, "Slack Beta");
  EXPECT_EQ(row->is_active, 1);
  EXPECT_EQ(row->created_at_ms, kMappingT0);
  EXPECT_EQ(row->updated_at_ms, kMappingT0 + 5'000);
}

TEST_F(MappingRulesTest, upsert_reply_is_built_from_the_input) {
  UpsertMappingRuleInput input = rule_input(std::nullopt, "Chat");
  input.source_type = "ui";
  input.confidence_score = 0.75;
  input.evidence_count = 3;
  auto reply = upsert_rule(app_, input, clock_);
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_THAT(reply->id, MatchesRegex("rule_[0-9]+_[0-9]+"));

  const auto json = nlohmann::json::parse(serialize_mapping_rule(*reply));
  EXPECT_EQ(json["source"], "manual");
  EXPECT_EQ(json["isActive"], true);
  EXPECT_EQ(json["updatedAt"], "2023-11-14T22:13:20.000Z");
  ASSERT_TRUE(stored(reply->id));
  EXPECT_EQ(stored(reply->id)->source, "manual");
}

TEST_F(MappingRulesTest, valid_last_learned_at_dates_the_rule_instead_of_the_clock) {
  auto input = rule_input("r1", "Chat");
  input.last_learned_at = "2024-03-01T12:00:00+02:00";
  auto reply = upsert_rule(app_, input, clock_);
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply->last_learned_at, "2024-03-01T12:00:00+02:00");
  EXPECT_EQ(reply->updated_at, "2024-03-01T10:00:00.000Z");

  auto row = stored("r1");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->last_learned_at_ms, kMappingMarchFirst10Utc);
  EXPECT_EQ(row->updated_at_ms, kMappingMarchFirst10Utc);
  EXPECT_EQ(row->created_at_ms, kMappingMarchFirst10Utc);

  auto rules = list_rules(app_);
  ASSERT_TRUE(rules.ok());
  ASSERT_EQ(rules->size(), 1u);
  EXPECT_EQ((*rules)[0].last_learned_at, "2024-03-01T10:00:00.000Z");
}

TEST_F(MappingRulesTest, unparsable_last_learned_at_is_echoed_but_stored_as_null) {
  auto input = rule_input("r1", "Chat");
  input.last_learned_at = "last tuesday";
  auto reply = upsert_rule(app_, input, clock_);
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply->last_learned_at, "last tuesday");
  EXPECT_EQ(stored("r1")->last_learned_at_ms, std::nullopt);
  EXPECT_EQ(stored("r1")->updated_at_ms, kMappingT0);
}

TEST_F(MappingRulesTest, rule_learned_before_the_epoch_still_lists_with_texts) {
  auto input = rule_input("r1", "Chat");
  input.last_learned_at = "1969-12-31T23:59:59.500Z";
  auto reply = upsert_rule(app_, input, clock_);
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply->updated_at, "1969-12-31T23:59:59.500Z");
  auto rules = list_rules(app_);
  ASSERT_TRUE(rules.ok()) << rules.error();
  ASSERT_EQ(rules->size(), 1u);
  EXPECT_EQ((*rules)[0].updated_at, "1969-12-31T23:59:59.500Z");
  EXPECT_EQ((*rules)[0].last_learned_at, "1969-12-31T23:59:59.500Z");
  EXPECT_TRUE(db_write_lock(app_).ok());
}

TEST_F(MappingRulesTest, list_puts_manual_rules_first_each_group_newest_first) {
  for (const auto& [id, source, updated] :
       std::vector<std::tuple<std::string, std::string, int64_t>>{{"m_old", "'manual'", 100},
                                                                  {"learned_new", "'learned'", 900},
                                                                  {"null_mid", "NULL", 500},
                                                                  {"other", "'imported'", 700},
                                                                  {"learned_old", "'learned'", 200},
                                                                  {"inactive", "'manual'", 999}}) {
    exec(
        "INSERT INTO local_mapping_rules(id, label, source, match_type, pattern, is_active, "
        "created_at_ms, updated_at_ms) VALUES('" +
        id + "', 'x', " + source + ", 'app_equals', 'p', " + (id == "inactive" ? "0" : "1") +
        ", 1, " + std::to_string(updated) + ")");
  }
  EXPECT_THAT(listed_ids(),
              ElementsAre("null_mid", "m_old", "learned_new", "other", "learned_old"));

  auto rules = list_rules(app_);
  ASSERT_TRUE(rules.ok());
  EXPECT_EQ((*rules)[0].source, std::nullopt);
  EXPECT_EQ(nlohmann::json::parse(serialize_mapping_rule((*rules)[0]))["source"], nullptr);
}

TEST_F(MappingRulesTest, list_skips_rows_whose_columns_cannot_be_read) {
  exec(
      "INSERT INTO local_mapping_rules(id, label, match_type, pattern, evidence_count, "
      "created_at_ms, updated_at_ms) VALUES('bad', 'x', 'app_equals', 'p', 2.5, 1, 2), "
      "('good', 'x', 'app_equals', 'p', 2, 1, 1)");
  EXPECT_THAT(listed_ids(), ElementsAre("good"));
}

TEST_F(MappingRulesTest, serialized_rule_keeps_declared_member_order) {
  MappingRule rule;
  rule.id = "r1";
  rule.label = "Chat";
  rule.source = "learned";
  rule.match_type = "domain_contains";
  rule.pattern = "slack.com";
  rule.confidence_score = std::numeric_limits<double>::quiet_NaN();
  rule.evidence_count = 4;
  rule.updated_at = "2024-03-01T10:00:00.000Z";
  EXPECT_EQ(serialize_mapping_rule(rule),
            R"({"id":"r1","label":"Chat","source":"learned","sourceType":null,)"
            R"("matchType":"domain_contains","pattern":"slack.com","targetCategory":null,)"
            R"("targetProjectId":null,"confidenceScore":null,"evidenceCount":4,)"
            R"("lastLearnedAt":null,"isActive":true,"updatedAt":"2024-03-01T10:00:00.000Z"})");
  rule.confidence_score = 0.5;
  rule.is_active = false;
  const auto json = nlohmann::json::parse(serialize_mapping_rule(rule));
  EXPECT_EQ(json["confidenceScore"], 0.5);
  EXPECT_EQ(json["isActive"], false);
}

TEST_F(MappingRulesTest, delete_replies_true_whether_or_not_a_rule_matched) {
  ASSERT_TRUE(upsert_rule(app_, rule_input("r1", "Chat"), clock_).ok());
  auto missing = delete_rule(app_, "nope");
  ASSERT_TRUE(missing.ok()) << missing.error();
  EXPECT_TRUE(*missing);
  EXPECT_THAT(listed_ids(), ElementsAre("r1"));
  EXPECT_TRUE(delete_rule(app_, "r1").value());
  EXPECT_TRUE(listed_ids().empty());
}

TEST_F(MappingRulesTest, sync_replaces_learned_rules_and_never_deletes_manual_ones) {
  ASSERT_TRUE(upsert_rule(app_, rule_input("manual1", "Manual"), clock_).ok());
  auto learned_by_upsert = rule_input("learned_via_upsert", "L");
  learned_by_upsert.source = "learned";
  ASSERT_TRUE(upsert_rule(app_, learned_by_upsert, clock_).ok());
  ASSERT_TRUE(
      sync_learned_rule(app_, {rule_input("l1", "One"), rule_input("l2", "Two")}, clock_).value());
  EXPECT_EQ(stored("l1")->source, "learned");
  EXPECT_FALSE(stored("learned_via_upsert"));

  auto result = sync_learned_rule(app_, {rule_input("l2", "Two again")}, clock_);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_FALSE(stored("l1"));
  EXPECT_EQ(stored("l2")->label, "Two again");

  ASSERT_TRUE(sync_learned_rule(app_, {}, clock_).value());
  EXPECT_THAT(listed_ids(), ElementsAre("manual1"));
}

TEST_F(MappingRulesTest, sync_turns_a_manual_rule_learned_keeping_created_at) {
  ASSERT_TRUE(upsert_rule(app_, rule_input("r1", "Manual"), clock_).ok());
  clock_.advance_ms(1'000);
  auto incoming = rule_input("r1", "Learned");
  incoming.source = "manual";  // ignored by the sync
  ASSERT_TRUE(sync_learned_rule(app_, {incoming}, clock_).value());
  auto row = stored("r1");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->source, "learned");
  EXPECT_EQ(row->created_at_ms, kMappingT0);
  EXPECT_EQ(row->updated_at_ms, kMappingT0 + 1'000);
}

TEST_F(MappingRulesTest, sync_carrying_an_id_twice_keeps_the_later_entry) {
  ASSERT_TRUE(
      sync_learned_rule(app_, {rule_input("l1", "First"), rule_input("l1", "Second")}, clock_)
          .value());
  EXPECT_EQ(stored("l1")->label, "Second");
  EXPECT_THAT(listed_ids(), ElementsAre("l1"));
}

TEST_F(MappingRulesTest, sync_without_ids_generates_learned_rule_ids) {
  ASSERT_TRUE(sync_learned_rule(app_, {rule_input(std::nullopt, "Anon")}, clock_).value());
  auto ids = listed_ids();
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_THAT(ids[0], MatchesRegex("learned_rule_[0-9]+_[0-9]+"));
}

TEST_F(MappingRulesTest, failed_sync_leaves_nothing_half_applied) {
  ASSERT_TRUE(sync_learned_rule(app_, {rule_input("old", "Old")}, clock_).value());
  exec(
      "CREATE TRIGGER pin_old BEFORE DELETE ON local_mapping_rules WHEN old.id = 'old' "
      "BEGIN SELECT RAISE(ABORT, 'rule pinned'); END");

  auto result = sync_learned_rule(app_, {rule_input("new", "New")}, clock_);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "sync_learned_rule_delete: rule pinned");
  EXPECT_FALSE(stored("new"));
  EXPECT_TRUE(stored("old"));
  // The writer is left without an open transaction.
  EXPECT_TRUE(upsert_rule(app_, rule_input("after", "After"), clock_).ok());
  EXPECT_TRUE(stored("after"));
}

TEST_F(MappingRulesTest, constraint_failure_of_upsert_names_its_step) {
  exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON local_mapping_rules "
      "BEGIN SELECT RAISE(ABORT, 'no rules today'); END");
  auto reply = upsert_rule(app_, rule_input("r1", "Chat"), clock_);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "upsert_rule: no rules today");
  auto sync = sync_learned_rule(app_, {rule_input("l1", "One")}, clock_);
  ASSERT_FALSE(sync.ok());
  EXPECT_EQ(sync.error(), "sync_learned_rule_upsert: no rules today");
}

}  // namespace
}  // namespace vesperly
