#include "activity/review_queue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "store/database.h"
#include "store/settings.h"
#include "testing/fake_clock.h"
#include "testing/store_sql.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

using ::testing::ElementsAre;

constexpr int64_t kReviewDay = 86'400'000;
constexpr int64_t kNow = 1'709'337'540'000;

struct MatchCase {
  std::string name;
  std::string match_type;
  std::string pattern;
  std::optional<std::string> app;
  std::optional<std::string> domain;
  std::optional<std::string> title;
  bool expected;
};

void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

class MappingRuleMatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MappingRuleMatchTest, match_types_and_their_case_rules) {
  const auto& c = GetParam();
  EXPECT_EQ(mapping_rule_matches(c.match_type, c.pattern, c.app, c.domain, c.title), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, MappingRuleMatchTest,
    ::testing::Values(
        MatchCase{"app_in_capitals", "app_equals", "SLACK", "Slack", {}, {}, true},
        MatchCase{"app_leading_blank", "app_equals", " Slack", "Slack", {}, {}, false},
        MatchCase{"app_prefix_only", "app_equals", "Slack", "Slack Beta", {}, {}, false},
        MatchCase{"app_non_ascii_case", "app_equals", "\xc3\x84pp", "\xc3\xa4pp", {}, {}, false},
        MatchCase{"app_absent", "app_equals", "", {}, "slack.com", "Slack", false},
        MatchCase{"domain_part", "domain_contains", "LINEAR", {}, "app.linear.app", {}, true},
        MatchCase{"domain_unicode_case",
                  "domain_contains",
                  "\xc3\x84PFEL",
                  {},
                  "\xc3\xa4pfel.de",
                  {},
                  true},
        MatchCase{"domain_absent", "domain_contains", "", "Safari", {}, "x", false},
        MatchCase{"title_empty_pattern", "title_contains", "", {}, {}, "Anything", true},
        MatchCase{"title_absent", "title_contains", "", "Safari", "a.com", {}, false},
        MatchCase{"title_unicode_case",
                  "title_contains",
                  "\xc3\x9c"
                  "BERSICHT",
                  {},
                  {},
                  "Wochen\xc3\xbc"
                  "bersicht",
                  true},
        MatchCase{"source_in_app", "source_contains", "code", "VS Code", {}, {}, true},
        MatchCase{"source_in_title", "source_contains", "spec", "Safari", "a.com", "The Spec",
                  true},
        MatchCase{"source_nowhere", "source_contains", "zzz", "Safari", "a.com", "t", false},
        MatchCase{"source_all_absent", "source_contains", "", {}, {}, {}, false},
        MatchCase{"unknown_type", "app_contains", "Slack", "Slack", {}, {}, false}),
    [](const auto& info) { return info.param.name; });

struct WindowCase {
  std::optional<int64_t> days;
  int64_t expected_days;
};

void PrintTo(const WindowCase& c, std::ostream* os) {
  *os << (c.days ? std::to_string(*c.days) : "absent");
}

class ReviewWindowTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(ReviewWindowTest, day_count_is_limited_to_one_to_seven) {
  EXPECT_EQ(review_window_start(kNow, GetParam().days), kNow - GetParam().expected_days * kReviewDay);
}

INSTANTIATE_TEST_SUITE_P(Days, ReviewWindowTest,
                         ::testing::Values(WindowCase{std::nullopt, 1}, WindowCase{0, 1},
                                           WindowCase{-3, 1}, WindowCase{1, 1}, WindowCase{3, 3},
                                           WindowCase{7, 7}, WindowCase{30, 7},
                                           WindowCase{std::numeric_limits<int64_t>::max(), 7},
                                           WindowCase{std::numeric_limits<int64_t>::min(), 1}));

class ReviewQueueTest : public ::testing::Test {
 protected:
  void exec(const std::string& sql) { vesperly::test::exec_sql(app_, sql); }

  static std::string sql_text(const std::optional<std::string>& text) {
    return text ? "'" + *text + "'" : "NULL";
  }

  // A block as the capture stores it: a category it gives is also its own class.
  void block(const std::string& id, int64_t started_at, std::optional<std::string> app,
             std::optional<std::string> domain = std::nullopt,
             std::optional<std::string> title = std::nullopt,
             std::optional<std::string> category = std::nullopt) {
    exec(
        "INSERT INTO activity_blocks_local(local_block_id, started_at_ms, ended_at_ms, "
        "duration_minutes, source_type, app_name, domain, title, capture_level, target_category, "
        "local_classification, created_at_ms) VALUES('" +
        id + "', " + std::to_string(started_at) + ", " + std::to_string(started_at + 60'000) +
        ", 1, 'app', " + sql_text(app) + ", " + sql_text(domain) + ", " + sql_text(title) +
        ", 'deep_context', " + sql_text(category) + ", " + sql_text(category) + ", 1)");
  }

  void rule(const std::string& id, const std::string& source, const std::string& match_type,
            const std::string& pattern, std::optional<std::string> category, int64_t updated_at,
            int is_active = 1) {
    exec(
        "INSERT INTO local_mapping_rules(id, label, source, match_type, pattern, "
        "target_category, target_project_id, is_active, created_at_ms, updated_at_ms) VALUES('" +
        id + "', 'l', " + source + ", '" + match_type + "', '" + pattern + "', " +
        sql_text(category) + ", " + (category ? "'proj-" + *category + "'" : "NULL") + ", " +
        std::to_string(is_active) + ", 1, " + std::to_string(updated_at) + ")");
  }

  void set_setting(const std::string& key, const std::string& value) {
    auto db = db_write_lock(app_);
    ASSERT_TRUE(db.ok()) << db.error();
    ASSERT_TRUE(set_setting_value(**db, key, value).ok());
  }

  std::pair<std::optional<std::string>, std::optional<std::string>> targets(const std::string& id) {
    auto db = db_write_lock(app_);
    EXPECT_TRUE(db.ok());
    auto stmt = (*db)->prepare(
        "SELECT target_category, target_project_id FROM activity_blocks_local WHERE "
        "local_block_id = ?1");
    EXPECT_TRUE(stmt.ok() && stmt->bind_text(1, id).ok() && stmt->step().value());
    return {stmt->column_optional_text(0), stmt->column_optional_text(1)};
  }

  std::vector<std::string> queue(std::optional<int64_t> days = std::nullopt) {
    auto blocks = review_queue(app_, days, clock_);
    EXPECT_TRUE(blocks.ok()) << blocks.error();
    std::vector<std::string> ids;
    if (blocks.ok()) {
      for (const auto& b : *blocks) ids.push_back(b.local_block_id);
    }
    return ids;
  }

  test::TempHome home_;
  AppHandle app_;
  test::FakeClock clock_{kNow};
};

TEST_F(ReviewQueueTest, without_rules_lists_the_windows_uncategorised_blocks_newest_first) {
  block("old", kNow - kReviewDay - 1, "Code");
  block("edge", kNow - kReviewDay, "Code");
  block("newer", kNow - 10, "Code");
  block("done", kNow - 5, "Code", {}, {}, "work");
  EXPECT_THAT(queue(), ElementsAre("newer", "edge"));
  EXPECT_THAT(queue(2), ElementsAre("newer", "edge", "old"));
  EXPECT_EQ(targets("newer").first, std::nullopt);
}

TEST_F(ReviewQueueTest, matched_blocks_take_the_rules_category_and_leave_the_queue) {
  rule("r1", "'manual'", "domain_contains", "github", "coding", 10);
  block("gh", kNow - 100, "Safari", "github.com");
  block("other", kNow - 50, "Safari", "news.site");
  EXPECT_THAT(queue(), ElementsAre("other"));
  EXPECT_EQ(targets("gh"), std::make_pair(std::optional<std::string>("coding"),
                                          std::optional<std::string>("proj-coding")));
}

TEST_F(ReviewQueueTest, manual_rules_win_over_learned_then_newest_update_wins) {
  rule("learned_newest", "'learned'", "app_equals", "Slack", "learned_cat", 900);
  rule("manual_old", "'manual'", "app_equals", "Slack", "manual_old_cat", 100);
  rule("manual_new", "NULL", "app_equals", "slack", "manual_new_cat", 500);
  rule("inactive", "'manual'", "app_equals", "Slack", "inactive_cat", 999, 0);
  block("b", kNow - 100, "Slack");
  EXPECT_TRUE(queue().empty());
  EXPECT_EQ(targets("b").first, "manual_new_cat");
}

TEST_F(ReviewQueueTest, learned_rules_apply_when_no_manual_rule_matches) {
  rule("learned", "'learned'", "title_contains", "standup", "meetings", 900);
  rule("manual", "'manual'", "app_equals", "Xcode", "coding", 100);
  block("b", kNow - 100, "Zoom", {}, "Daily Standup");
  EXPECT_TRUE(queue().empty());
  EXPECT_EQ(targets("b").first, "meetings");
}

TEST_F(ReviewQueueTest, rule_without_category_wins_but_leaves_the_block_listed) {
  rule("blank", "'manual'", "app_equals", "Slack", std::nullopt, 900);
  rule("real", "'manual'", "app_equals", "Slack", "chat", 100);
  block("b", kNow - 100, "Slack");
  EXPECT_THAT(queue(), ElementsAre("b"));
  EXPECT_EQ(targets("b").first, std::nullopt);
}

TEST_F(ReviewQueueTest, blocks_outside_the_window_or_categorised_are_never_touched) {
  rule("r", "'manual'", "source_contains", "", "all", 1);
  block("before", kNow - kReviewDay - 1, "Code");
  block("categorised", kNow - 100, "Code", {}, {}, "kept");
  block("inside", kNow - 100, "Code");
  EXPECT_TRUE(queue().empty());
  EXPECT_EQ(targets("before").first, std::nullopt);
  EXPECT_EQ(targets("categorised").first, "kept");
  EXPECT_EQ(targets("inside").first, "all");
}

TEST_F(ReviewQueueTest, an_edited_rule_reassigns_what_its_earlier_version_gave) {
  rule("r", "'manual'", "app_equals", "Slack", "chat", 10);
  block("ruled", kNow - 100, "Slack");
  block("captured", kNow - 90, "Slack", {}, {}, "workflow_management");
  EXPECT_TRUE(queue().empty());
  ASSERT_EQ(targets("ruled").first, "chat");

  exec("UPDATE local_mapping_rules SET target_category = 'personal_other', "
       "target_project_id = 'proj-personal_other', updated_at_ms = 20 WHERE id = 'r'");
  EXPECT_TRUE(queue().empty());
  EXPECT_EQ(targets("ruled"), std::make_pair(std::optional<std::string>("personal_other"),
                                             std::optional<std::string>("proj-personal_other")));
  EXPECT_EQ(targets("captured").first, "workflow_management");
}

TEST_F(ReviewQueueTest, a_rule_given_category_no_rule_matches_any_more_is_kept) {
  rule("r", "'manual'", "app_equals", "Slack", "chat", 10);
  block("ruled", kNow - 100, "Slack");
  ASSERT_TRUE(queue().empty());

  exec("UPDATE local_mapping_rules SET pattern = 'Discord', updated_at_ms = 20 WHERE id = 'r'");
  EXPECT_TRUE(queue().empty());
  EXPECT_EQ(targets("ruled"), std::make_pair(std::optional<std::string>("chat"),
                                             std::optional<std::string>("proj-chat")));
}

// The extension's blocks may carry a category of their own without a class; no rule gave it.
TEST_F(ReviewQueueTest, a_category_no_rule_targets_is_kept_when_no_rule_matches) {
  rule("r", "'manual'", "app_equals", "Slack", "chat", 10);
  block("sent", kNow - 100, "Chrome");
  exec("UPDATE activity_blocks_local SET target_category = 'reading', local_classification = "
       "NULL WHERE local_block_id = 'sent'");
  EXPECT_TRUE(queue().empty());
  EXPECT_EQ(targets("sent").first, "reading");

  exec("DELETE FROM local_mapping_rules WHERE id = 'r'");
  block("ruled", kNow - 90, "Slack");
  exec("UPDATE activity_blocks_local SET target_category = 'chat' WHERE local_block_id = 'ruled'");
  EXPECT_TRUE(queue().empty());
  EXPECT_EQ(targets("ruled").first, "chat");
}

TEST_F(ReviewQueueTest, excluded_blocks_are_neither_updated_nor_listed) {
  set_setting("excludedApps", R"([" slack "])");
  set_setting("excludedDomains", R"(["Secret.example"])");
  rule("r", "'manual'", "source_contains", "", "all", 1);
  rule("never", "'manual'", "app_equals", "nothing", "x", 2);
  block("app", kNow - 100, "Slack");
  block("sub", kNow - 90, "Safari", "www.mail.secret.example");
  block("kept", kNow - 80, "Slack Beta");
  EXPECT_TRUE(queue().empty());
  EXPECT_EQ(targets("app").first, std::nullopt);
  EXPECT_EQ(targets("sub").first, std::nullopt);
  EXPECT_EQ(targets("kept").first, "all");
}

TEST_F(ReviewQueueTest, limit_applies_before_the_exclusion_filter) {
  set_setting("excludedApps", R"(["Hidden"])");
  for (int i = 0; i < 55; ++i) {
    block("b" + std::to_string(i), kNow - 1000 + i, i >= 52 ? "Hidden" : "Code");
  }
  const auto ids = queue();
  ASSERT_EQ(ids.size(), 47u);
  EXPECT_EQ(ids.front(), "b51");
  EXPECT_EQ(ids.back(), "b5");
}

TEST_F(ReviewQueueTest, unreadable_rows_are_skipped) {
  rule("bad_rule", "'manual'", "app_equals", "Code", "x", 9);
  exec("UPDATE local_mapping_rules SET pattern = CAST(x'ff' AS TEXT)");
  block("b", kNow - 100, "Code");
  block("broken", kNow - 50, "Code");
  exec("UPDATE activity_blocks_local SET idle_seconds = 'soon' WHERE local_block_id = 'broken'");
  EXPECT_THAT(queue(), ElementsAre("b"));
}

TEST_F(ReviewQueueTest, settings_read_failure_is_the_result) {
  exec("DROP TABLE local_settings");
  auto blocks = review_queue(app_, std::nullopt, clock_);
  ASSERT_FALSE(blocks.ok());
  EXPECT_THAT(blocks.error(), ::testing::StartsWith("get_setting_string"));
}

}  // namespace
}  // namespace vesperly
