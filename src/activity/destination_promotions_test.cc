#include "activity/destination_promotions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "store/database.h"
#include "testing/store_sql.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

using ::testing::ElementsAre;

std::string days_list(int n) {
  std::string text = "[";
  for (int i = 1; i <= n; ++i) {
    if (i > 1) text += ",";
    text += "\"2024-03-" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\"";
  }
  return text + "]";
}

class DestinationPromotionsTest : public ::testing::Test {
 protected:
  void exec(const std::string& sql) { vesperly::test::exec_sql(app_, sql); }

  void edge(const std::string& context, const std::string& destination, int occurrences,
            double minutes, const std::string& days) {
    exec("INSERT INTO evidence_graph VALUES('" + context + "', '" + destination + "', " +
         std::to_string(occurrences) + ", " + std::to_string(minutes) + ", 1, 2, '" + days +
         "', '[\"app\"]')");
  }

  void registry(const std::string& key, const std::string& aliases, const std::string& label) {
    exec(
        "INSERT INTO destination_registry(canonical_key, label, aliases, created_at_ms, "
        "updated_at_ms) VALUES('" +
        key + "', '" + label + "', '" + aliases + "', 1, 1)");
  }

  std::vector<PromotionCandidate> evaluate(std::optional<EvaluatePromotionsArgs> config = {}) {
    auto candidates = evaluate_promotions_blocking(app_, config);
    EXPECT_TRUE(candidates.ok()) << candidates.error();
    return candidates.ok() ? *candidates : std::vector<PromotionCandidate>{};
  }

  static std::vector<std::string> destinations(const std::vector<PromotionCandidate>& list) {
    std::vector<std::string> keys;
    for (const auto& candidate : list) keys.push_back(candidate.destination_key);
    return keys;
  }

  test::TempHome home_;
  AppHandle app_;
};

TEST_F(DestinationPromotionsTest, worked_edge_at_the_default_thresholds) {
  edge("code|", "repo:o/r", 5, 15.0, days_list(2));
  auto candidates = evaluate();
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(promotion_candidate_text(candidates[0]),
            R"({"confidenceScore":0.925,"contextKey":"code|","destinationKey":"repo:o/r",)"
            R"("destinationLabel":"repo:o/r","distinctDays":2,"fromState":"unknown",)"
            R"("occurrences":5,"reason":"5 occurrences across 2 days, 15 min, dominance 100%",)"
            R"("toState":"learned","totalMinutes":15.0})");
}

TEST_F(DestinationPromotionsTest, each_threshold_excludes_an_edge_just_below_it) {
  edge("c1", "few_occurrences", 4, 100.0, days_list(5));
  edge("c2", "few_minutes", 9, 14.9, days_list(5));
  edge("c3", "few_days", 9, 100.0, days_list(1));
  edge("c4", "bad_days", 9, 100.0, "nope");
  edge("c5", "passes", 5, 15.0, days_list(2));
  EXPECT_THAT(destinations(evaluate()), ElementsAre("passes"));

  EvaluatePromotionsArgs loose;
  loose.min_occurrences = 1;
  loose.min_total_minutes = 0.0;
  loose.min_distinct_days = 0;
  EXPECT_EQ(evaluate(loose).size(), 5u);
}

TEST_F(DestinationPromotionsTest, dominance_is_shared_among_the_contexts_candidates_only) {
  edge("ctx", "big", 12, 60.0, days_list(3));
  edge("ctx", "small", 8, 60.0, days_list(3));
  EXPECT_TRUE(evaluate().empty());

  EvaluatePromotionsArgs half;
  half.dominance_ratio = 0.5;
  auto candidates = evaluate(half);
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(candidates[0].destination_key, "big");
  EXPECT_EQ(candidates[0].to_state, "standalone");
  EXPECT_EQ(candidates[0].reason, "12 occurrences across 3 days, 60 min, dominance 60%");

  // An edge below a threshold does not dilute the others.
  edge("other", "main", 10, 60.0, days_list(3));
  edge("other", "noise", 3, 60.0, days_list(3));
  EXPECT_THAT(destinations(evaluate()), ElementsAre("main"));
}

TEST_F(DestinationPromotionsTest, registered_destinations_are_never_candidates) {
  registry("proj", R"(["domain:a.com","repo:o/r"])", "Project");
  registry("domain:b.com", "[]", "B");
  edge("c1", "domain:a.com", 9, 60.0, days_list(3));
  edge("c2", "domain:b.com", 9, 60.0, days_list(3));
  edge("c3", "repo:o", 9, 60.0, days_list(3));       // a prefix of an alias
  edge("c4", "domain:a.co", 9, 60.0, days_list(3));  // a part of an alias
  EXPECT_THAT(destinations(evaluate()), ElementsAre("repo:o", "domain:a.co"));
}

TEST_F(DestinationPromotionsTest, alias_test_compares_whole_elements) {
  registry("proj", R"(["x\"hidden"])", "Project");
  edge("c1", "hidden", 9, 60.0, days_list(3));
  EXPECT_THAT(destinations(evaluate()), ElementsAre("hidden"));
}

struct ScoreCase {
  int occurrences_a;
  int occurrences_b;  // a second candidate of the same context, 0 for none
  int days;
  double minutes;
  double expected_score;
  std::string expected_state;
};

void PrintTo(const ScoreCase& c, std::ostream* os) {
  *os << c.occurrences_a << "+" << c.occurrences_b << " occurrences, " << c.days << " days, "
      << c.minutes << " min";
}

class PromotionScoreTest : public DestinationPromotionsTest,
                           public ::testing::WithParamInterface<ScoreCase> {};

TEST_P(PromotionScoreTest, scores_and_states) {
  const auto& c = GetParam();
  edge("ctx", "a", c.occurrences_a, c.minutes, days_list(c.days));
  if (c.occurrences_b > 0) edge("ctx", "b", c.occurrences_b, c.minutes, days_list(c.days));
  // Low thresholds, so the second edge counts towards the context's sum.
  EvaluatePromotionsArgs config;
  config.min_occurrences = 1;
  config.min_total_minutes = 0.0;
  config.dominance_ratio = 0.8;
  auto candidates = evaluate(config);
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_DOUBLE_EQ(candidates[0].confidence_score, c.expected_score);
  EXPECT_EQ(candidates[0].to_state, c.expected_state);
}

INSTANTIATE_TEST_SUITE_P(
    Edges, PromotionScoreTest,
    ::testing::Values(ScoreCase{5, 0, 12, 300.0, 1.0, "learned"},  // both terms capped
                      ScoreCase{17, 3, 12, 300.0, 0.6 * 0.85 + 0.4, "learned"},  // exactly 0.85
                      ScoreCase{849, 151, 12, 300.0, 0.6 * 0.849 + 0.4, "standalone"},
                      ScoreCase{5, 0, 2, 12.0, 0.6 + 0.2 + 0.1, "learned"},
                      ScoreCase{9, 1, 2, 15.0, 0.6 * 0.9 + 0.2 + 0.125, "learned"}));

struct ReasonCase {
  double minutes;
  double dominance;
  std::string expected;
};

void PrintTo(const ReasonCase& c, std::ostream* os) {
  *os << c.minutes << " min, dominance " << c.dominance;
}

class PromotionReasonTest : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(PromotionReasonTest, rounds_to_whole_numbers_ties_to_even) {
  EXPECT_EQ(promotion_reason(7, 3, GetParam().minutes, GetParam().dominance), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rounding, PromotionReasonTest,
    ::testing::Values(ReasonCase{2.5, 0.625, "7 occurrences across 3 days, 2 min, dominance 62%"},
                      ReasonCase{3.5, 0.875, "7 occurrences across 3 days, 4 min, dominance 88%"},
                      ReasonCase{15.49, 0.7, "7 occurrences across 3 days, 15 min, dominance 70%"},
                      ReasonCase{15.51, 1.0,
                                 "7 occurrences across 3 days, 16 min, dominance 100%"}));

TEST_F(DestinationPromotionsTest, empty_graph_and_absent_config_members) {
  EXPECT_TRUE(evaluate().empty());
  edge("c", "d", 5, 15.0, days_list(2));
  EXPECT_EQ(evaluate(std::nullopt).size(), 1u);
  EXPECT_EQ(evaluate(EvaluatePromotionsArgs{}).size(), 1u);
}

}  // namespace
}  // namespace vesperly
