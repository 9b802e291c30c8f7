#include "activity/merge_suggestions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <set>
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

// What the reply must be, read straight from the rule: every pair in candidate order, a stable
// sort by confidence, the first twenty. The indexed walk has to agree with it on every list.
std::vector<MergeSuggestion> every_pair_walk(const std::vector<std::string>& keys,
                                             double min_confidence) {
  std::vector<MergeCandidate> candidates;
  for (const auto& key : keys) candidates.push_back(merge_candidate(key));
  std::vector<MergeSuggestion> all;
  for (size_t i = 0; i < keys.size(); ++i) {
    for (size_t j = i + 1; j < keys.size(); ++j) {
      if (auto reason = merge_pair_reason(candidates[i], candidates[j], min_confidence)) {
        all.push_back({merge_reason_confidence(*reason), keys[i], *reason, keys[j]});
      }
    }
  }
  std::stable_sort(all.begin(), all.end(),
                   [](const auto& a, const auto& b) { return a.confidence > b.confidence; });
  if (all.size() > kMaxMergeSuggestions) all.resize(kMaxMergeSuggestions);
  return all;
}

// `joints` picks how the syllables are joined: from none (one long word) to every separator.
std::vector<std::string> syllable_keys(size_t count, uint32_t seed, uint32_t joints) {
  // Few syllables and separators, so forms often begin with, contain or share words of others.
  static const char* const kSyllables[] = {"wid", "get", "api", "ab", "docs", "web", "é", "ß"};
  static const char* const kJoints[] = {"", " ", "-", "_", ".", "/"};
  static const char* const kPrefixes[] = {"", "repo:", "workspace:", "domain:", "project:"};
  std::vector<std::string> keys;
  std::set<std::string> seen;
  uint32_t state = seed;
  auto next = [&](uint32_t bound) {
    state = state * 1'103'515'245u + 12'345u;
    return (state >> 16) % bound;
  };
  while (keys.size() < count) {
    std::string key = kPrefixes[next(5)];
    const uint32_t parts = 1 + next(4);
    for (uint32_t p = 0; p < parts; ++p) {
      if (p > 0) key += kJoints[next(joints)];
      key += kSyllables[next(8)];
    }
    if (seen.insert(key).second) keys.push_back(key);
  }
  return keys;
}

std::vector<std::string> registry_shaped_keys(int entries) {
  std::vector<std::string> keys;
  for (int i = 0; i < entries; ++i) {
    const std::string n = std::to_string(i);
    keys.push_back("repo:acme/service-" + n + "-api");
    keys.push_back("workspace:Service_" + n + (i % 7 == 0 ? "_API" : "_Console"));
    keys.push_back("domain:docs" + n + ".example.com");
    keys.push_back("project:customer-onboarding-" + n);
  }
  return keys;
}

struct SameAsEveryPairCase {
  std::string name;
  std::vector<std::string> keys;
};

class SameAsEveryPairTest : public ::testing::TestWithParam<SameAsEveryPairCase> {};

TEST_P(SameAsEveryPairTest, indexed_walk_gives_the_suggestions_of_every_pair) {
  for (double min_confidence : {0.7, 0.75, 0.85, 0.95}) {
    auto indexed = merge_suggestions_among(GetParam().keys, min_confidence);
    auto expected = every_pair_walk(GetParam().keys, min_confidence);
    ASSERT_EQ(indexed.size(), expected.size()) << "at " << min_confidence;
    for (size_t k = 0; k < expected.size(); ++k) {
      EXPECT_EQ(merge_suggestion_text(indexed[k]), merge_suggestion_text(expected[k]))
          << "suggestion " << k << " at " << min_confidence;
    }
  }
}

std::vector<std::string> twenty_exact_keys() {
  std::vector<std::string> keys;
  for (int i = 0; i < 30; ++i) keys.push_back("repo:owner-" + std::to_string(i) + "/x");
  return keys;
}

std::vector<std::string> tiers_after_exact_keys() {
  std::vector<std::string> keys;
  for (int i = 0; i < 10; ++i) keys.push_back("alpha beta " + std::to_string(i));
  for (int i = 0; i < 6; ++i) {
    keys.push_back("repo:o/exact-" + std::to_string(i));
    keys.push_back("workspace:EXACT_" + std::to_string(i));
  }
  return keys;
}

INSTANTIATE_TEST_SUITE_P(
    Lists, SameAsEveryPairTest,
    ::testing::Values(
        SameAsEveryPairCase{"pair_table",
                            {"repo:acme/widget-api",
                             "workspace:Widget_API",
                             "widget",
                             "widgetapi",
                             "mywidgetapp",
                             "abc",
                             "abcdef",
                             "xabcx",
                             "alpha beta gamma",
                             "gamma-delta-beta",
                             "ab cd alpha",
                             "ab cd beta",
                             "abc def",
                             "def-abc",
                             "alpha beta",
                             "alpha gamma",
                             "repo:",
                             "workspace:",
                             "a/b/",
                             "c/"}},
        // Containment with no word in common: only the 4-byte pieces tie these together.
        SameAsEveryPairCase{
            "containment_without_a_shared_word",
            {"vesperly", "vesperlyapp", "myvesperlyx", "ves", "vesp", "xvesp", "perl", "superlyx"}},
        SameAsEveryPairCase{"short_and_empty_forms",
                            {"repo:", "a/b/", "abc", "abcd", "xabcdx", "ab", "abc abc", "abcd/",
                             "c/abcd", "abc-abd-abe"}},
        SameAsEveryPairCase{"unicode_forms",
                            {"ÉCOLE_Straße", "école straße", "workspace:École-Straße-Nord",
                             "straße", "Straßenbahn", "repo:x/ÉCOLE", "écoles"}},
        SameAsEveryPairCase{"more_than_twenty_exact_pairs", twenty_exact_keys()},
        SameAsEveryPairCase{"lower_tiers_after_the_exact_pairs", tiers_after_exact_keys()},
        SameAsEveryPairCase{"registry_shaped", registry_shaped_keys(60)},
        SameAsEveryPairCase{"syllables_in_one_word", syllable_keys(300, 7, 1)},
        SameAsEveryPairCase{"syllables_in_words", syllable_keys(300, 11, 2)},
        SameAsEveryPairCase{"syllables_with_every_separator", syllable_keys(400, 2024, 6)}),
    [](const auto& info) { return info.param.name; });

TEST(MergeSuggestionJsonTest, members_in_ascending_name_order) {
  MergeSuggestion s{0.9, "a", MergeReason::kPrefixOverlap, "b"};
  EXPECT_EQ(merge_suggestion_text(s),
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
