#include "activity/merge_suggestions.h"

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
using ::testing::IsEmpty;

struct NormalizeCase {
  std::string key;
  std::string expected;
};

void PrintTo(const NormalizeCase& c, std::ostream* os) { *os << c.key; }

class NormalizeDestinationKeyTest : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(NormalizeDestinationKeyTest, strips_prefixes_path_case_and_separators) {
  EXPECT_EQ(normalize_destination_key(GetParam().key), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, NormalizeDestinationKeyTest,
    ::testing::Values(NormalizeCase{"repo:acme/widget-api", "widget api"},
                      NormalizeCase{"workspace:Widget_API", "widget api"},
                      NormalizeCase{"repo:repo:x", "x"},
                      // Each prefix is taken in its turn only: a repository prefix after the
                      // domain prefix stays, and then only the part after the last "/" counts.
                      NormalizeCase{"domain:repo:Docs.Example.COM", "repo:docs example com"},
                      NormalizeCase{"project:workspace:a", "workspace:a"},
                      NormalizeCase{"repo:workspace:domain:project:Z", "z"},
                      NormalizeCase{"a/b/", ""}, NormalizeCase{"repo:", ""},
                      NormalizeCase{"ÉCOLE_Straße", "école straße"}));

struct PairCase {
  std::string a;
  std::string b;
  double min_confidence;
  std::optional<std::string> reason;  // nothing: no suggestion
};

void PrintTo(const PairCase& c, std::ostream* os) {
  *os << c.a << " / " << c.b << " @" << c.min_confidence;
}

class MergePairTest : public ::testing::TestWithParam<PairCase> {};

TEST_P(MergePairTest, first_holding_tier_gives_the_one_suggestion) {
  const auto& c = GetParam();
  auto suggestions = merge_suggestions_among({c.a, c.b}, c.min_confidence);
  if (!c.reason) {
    EXPECT_THAT(suggestions, IsEmpty());
    return;
  }
  ASSERT_EQ(suggestions.size(), 1u);
  EXPECT_EQ(merge_reason_name(suggestions[0].reason), *c.reason);
  EXPECT_DOUBLE_EQ(suggestions[0].confidence, merge_reason_confidence(suggestions[0].reason));
  EXPECT_EQ(suggestions[0].from_key, c.a);
  EXPECT_EQ(suggestions[0].to_key, c.b);
}

INSTANTIATE_TEST_SUITE_P(
    Tiers, MergePairTest,
    ::testing::Values(
        PairCase{"repo:acme/widget-api", "workspace:Widget_API", 0.7, "exact_normalized"},
        PairCase{"repo:acme/widget-api", "workspace:Widget_API", 5.0, "exact_normalized"},
        PairCase{"widget", "widgetapi", 0.7, "prefix_overlap"},
        PairCase{"widgetapi", "widget", 0.9, "prefix_overlap"},
        PairCase{"widget", "mywidgetapp", 0.8, "substring"},
        // Three bytes are too short to overlap, even at the start of the other form.
        PairCase{"abc", "abcdef", 0.7, std::nullopt}, PairCase{"abc", "xabcx", 0.7, std::nullopt},
        PairCase{"alpha beta gamma", "gamma-delta-beta", 0.7, "token_overlap"},
        PairCase{"ab cd alpha", "ab cd beta", 0.7, std::nullopt},
        PairCase{"abc def", "def-abc", 0.7, "token_overlap"},
        PairCase{"alpha beta", "alpha gamma", 0.7, std::nullopt},
        // A higher minimum lets the lower tiers fall away, not through to a later one.
        PairCase{"widget", "widgetapi", 0.95, std::nullopt},
        PairCase{"widget", "widgetapi", 0.85, "prefix_overlap"},
        PairCase{"widget", "mywidgetapp", 0.85, std::nullopt},
        PairCase{"widget", "mywidgetapp", 0.75, "substring"},
        PairCase{"alpha beta gamma", "gamma-delta-beta", 0.75, std::nullopt},
        // Keys that keep nothing after normalising are not the same destination.
        PairCase{"repo:", "workspace:", 0.7, std::nullopt},
        PairCase{"a/b/", "c/", 0.7, std::nullopt}, PairCase{"repo:", "widget", 0.7, std::nullopt}));

TEST(MergeSuggestionsAmongTest, keeps_twenty_of_the_highest_confidence_in_visiting_order) {
  // k0..k9 share a token pair with every other key; e0/e1 ... are exact pairs further on.
  std::vector<std::string> keys;
  for (int i = 0; i < 10; ++i) keys.push_back("alpha beta " + std::to_string(i));
  for (int i = 0; i < 6; ++i) {
    keys.push_back("repo:o/exact-" + std::to_string(i));
    keys.push_back("workspace:EXACT_" + std::to_string(i));
  }
  auto suggestions = merge_suggestions_among(keys, 0.7);
  ASSERT_EQ(suggestions.size(), 20u);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(merge_reason_name(suggestions[i].reason), "exact_normalized");
    EXPECT_EQ(suggestions[i].from_key, "repo:o/exact-" + std::to_string(i));
  }
  // Then the token pairs in (i, j) order: (0,1) ... (0,9), (1,2) ... (1,6).
  EXPECT_EQ(suggestions[6].from_key, "alpha beta 0");
  EXPECT_EQ(suggestions[6].to_key, "alpha beta 1");
  EXPECT_EQ(suggestions[14].to_key, "alpha beta 9");
  EXPECT_EQ(suggestions[15].from_key, "alpha beta 1");
  EXPECT_EQ(suggestions[19].to_key, "alpha beta 6");
  for (int i = 6; i < 20; ++i) EXPECT_DOUBLE_EQ(suggestions[i].confidence, 0.7);
}

TEST(MergeSuggestionsAmongTest, more_than_twenty_exact_pairs_keep_the_first_visited) {
  std::vector<std::string> keys;
  for (int i = 0; i < 30; ++i) keys.push_back("repo:owner-" + std::to_string(i) + "/x");
  // Every key normalises to "x": the first 20 pairs are (0,1) ... (0,20).
  auto suggestions = merge_suggestions_among(keys, 0.7);
  ASSERT_EQ(suggestions.size(), 20u);
  EXPECT_EQ(suggestions.front().to_key, keys[1]);
  EXPECT_EQ(suggestions.back().from_key, keys[0]);
  EXPECT_EQ(suggestions.back().to_key, keys[20]);
}

TEST(MergeSuggestionJsonTest, members_in_ascending_name_order) {
  MergeSuggestion s{0.9, "a", MergeReason::kPrefixOverlap, "b"};
  EXPECT_EQ(merge_suggestion_json(s).dump(),
            R"({"confidence":0.9,"fromKey":"a","reason":"prefix_overlap","toKey":"b"})");
  for (auto reason : {MergeReason::kExactNormalized, MergeReason::kPrefixOverlap,
                      MergeReason::kSubstring, MergeReason::kTokenOverlap}) {
    EXPECT_EQ(parse_merge_reason(merge_reason_name(reason)), reason);
  }
  EXPECT_FALSE(parse_merge_reason("fuzzy"));
}

class SuggestMergesTest : public ::testing::Test {
 protected:
  void exec(const std::string& sql) { vesperly::test::exec_sql(app_, sql); }

  std::vector<std::string> pairs(std::optional<double> min_confidence = std::nullopt) {
    auto suggestions = suggest_merges_blocking(app_, min_confidence);
    EXPECT_TRUE(suggestions.ok()) << suggestions.error();
    std::vector<std::string> out;
    if (!suggestions.ok()) return out;
    for (const auto& s : *suggestions) {
      out.push_back(s.from_key + " > " + s.to_key + " " + std::string(merge_reason_name(s.reason)));
    }
    return out;
  }

  test::TempHome home_;
  AppHandle app_;
};

TEST_F(SuggestMergesTest, empty_registry_and_graph_suggest_nothing) {
  EXPECT_THAT(pairs(), IsEmpty());
}

TEST_F(SuggestMergesTest, candidates_come_from_registry_rows_then_evidence_each_once) {
  exec(
      "INSERT INTO destination_registry(canonical_key, label, aliases, created_at_ms, "
      "updated_at_ms) VALUES('repo:acme/widget-api', 'W', '[\"domain:widget.api\"]', 1, 1), "
      "('skipped', 'S', NULL, 1, 1), ('repo:x/notes', 'N', 'not a list', 1, 1)");
  // The alias again as an evidence destination, one new key, and the empty key that is ignored.
  exec(
      "INSERT INTO evidence_graph(context_key, destination_key, first_seen_ms, last_seen_ms) "
      "VALUES('c1', 'domain:widget.api', 1, 1), ('c2', 'workspace:Widget_API', 1, 1), "
      "('c3', 'workspace:notes', 1, 1), ('c4', '', 1, 1), ('c5', '', 1, 1)");
  EXPECT_THAT(pairs(), ElementsAre("repo:acme/widget-api > domain:widget.api exact_normalized",
                                   "repo:acme/widget-api > workspace:Widget_API exact_normalized",
                                   "domain:widget.api > workspace:Widget_API exact_normalized",
                                   "repo:x/notes > workspace:notes exact_normalized"));
}

TEST_F(SuggestMergesTest, minimum_confidence_filters_the_lower_tiers) {
  exec(
      "INSERT INTO evidence_graph(context_key, destination_key, first_seen_ms, last_seen_ms) "
      "VALUES('c', 'repo:o/widget', 1, 1), ('c', 'widgetapi', 1, 1), "
      "('c', 'mywidgetapp', 1, 1)");
  // The engine yields DISTINCT keys in its own order; compare as sets of lines per minimum.
  EXPECT_EQ(pairs().size(), 2u);
  EXPECT_EQ(pairs(0.85).size(), 1u);
  EXPECT_THAT(pairs(0.95), IsEmpty());
}

TEST_F(SuggestMergesTest, missing_tables_fail_with_their_step) {
  exec("DROP TABLE evidence_graph");
  auto suggestions = suggest_merges_blocking(app_, std::nullopt);
  ASSERT_FALSE(suggestions.ok());
  EXPECT_EQ(suggestions.error(), "suggest_merges eg prepare: no such table: evidence_graph");
  // The registry statement is already prepared from the first call; it now fails to start.
  exec("DROP TABLE destination_registry");
  suggestions = suggest_merges_blocking(app_, std::nullopt);
  ASSERT_FALSE(suggestions.ok());
  EXPECT_EQ(suggestions.error(),
            "suggest_merges registry query: no such table: destination_registry");
}

}  // namespace
}  // namespace vesperly
