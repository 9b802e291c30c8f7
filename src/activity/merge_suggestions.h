// Merge suggestions: pairs of destination keys (registry canonical keys and aliases, evidence
// destinations) whose simplified forms look like one destination, each with a fixed confidence
// and the reason that matched, for the interface to offer. Only reads.
// Thread-safety: pure helpers are safe from any thread; suggest_merges_blocking holds
// db_read_lock from its first statement to its end.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/app_handle.h"
#include "store/sqlite.h"

namespace vesperly {

inline constexpr double kDefaultMergeMinConfidence = 0.7;
inline constexpr size_t kMaxMergeSuggestions = 20;

// In the order the tests are tried for a pair; the first that holds gives its one suggestion.
enum class MergeReason { kExactNormalized, kPrefixOverlap, kSubstring, kTokenOverlap };

// "exact_normalized", "prefix_overlap", "substring", "token_overlap".
std::string_view merge_reason_name(MergeReason reason);
std::optional<MergeReason> parse_merge_reason(std::string_view text);
// 1.0, 0.9, 0.8, 0.7.
double merge_reason_confidence(MergeReason reason);

struct MergeSuggestion {
  double confidence = 0.0;
  std::string from_key;  // the candidate seen first
  MergeReason reason = MergeReason::kExactNormalized;
  std::string to_key;
};

// The suggestion's reply object, members in ascending name order: confidence, fromKey, reason,
// toKey.
std::string merge_suggestion_text(const MergeSuggestion& suggestion);

// The key without its leading "repo:", then "workspace:", "domain:", "project:" prefixes (each
// repeated run removed once, in that order), cut to its last "/" part, lower-cased, with "-", "."
// and "_" as blanks.
std::string normalize_destination_key(std::string_view key);

// One key as the pair tests see it, worked out once: its normalized form and the distinct tokens
// of 3 bytes or more of that form, sorted.
struct MergeCandidate {
  std::string form;
  std::vector<std::string> tokens;
};
MergeCandidate merge_candidate(std::string_view key);

// The first reason that holds for the pair, in the order of MergeReason, or nothing.
std::optional<MergeReason> merge_pair_reason(const MergeCandidate& a, const MergeCandidate& b,
                                             double min_confidence);

// The suggestions among distinct candidate keys, pairs visited in candidate order: at most 20,
// highest confidence first, equal confidences in visiting order. Only pairs that share an entry
// of an index of the keys' forms, tokens and 4-byte pieces are tested (and of those, only the
// ones that could still add to a list with room): every pair that holds a reason shares one, so
// the answer is that of testing every pair.
std::vector<MergeSuggestion> merge_suggestions_among(const std::vector<std::string>& candidates,
                                                     double min_confidence);

// Collects the candidates of the registry and the evidence graph on `db` and suggests among them.
Result<std::vector<MergeSuggestion>> find_merge_suggestions(Connection& db,
                                                            std::optional<double> min_confidence);

// Body of the suggest command: takes db_read_lock and runs find_merge_suggestions.
Result<std::vector<MergeSuggestion>> suggest_merges_blocking(const AppHandle& app,
                                                             std::optional<double> min_confidence);

}  // namespace vesperly
