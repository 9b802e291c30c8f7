#include "activity/merge_suggestions.h"

#include <algorithm>
#include <array>
#include <unordered_set>
#include <utility>

#include "activity/column_values.h"
#include "activity/key_list.h"
#include "base/unicode_lower.h"
#include "context/text_fold.h"
#include "store/database.h"

namespace vesperly {
namespace {

constexpr std::string_view kRegistrySql = "SELECT canonical_key, aliases FROM destination_registry";
constexpr std::string_view kEvidenceSql =
    "SELECT DISTINCT destination_key FROM evidence_graph WHERE destination_key != ''";

constexpr size_t kMinOverlapBytes = 4;
constexpr size_t kMinTokenBytes = 3;
constexpr size_t kMinSharedTokens = 2;

// Everything a pair test needs of one key, worked out once so that the pair loop only compares.
struct NormalizedKey {
  std::string form;
  // Owned copies: views into `form` would dangle once the key is moved, since a short string
  // moves its characters along with it.
  std::vector<std::string> tokens;  // sorted, distinct
};

NormalizedKey normalize_with_tokens(std::string_view key) {
  NormalizedKey out{normalize_destination_key(key), {}};
  for (std::string_view token : split_whitespace(out.form)) {
    if (token.size() >= kMinTokenBytes) out.tokens.emplace_back(token);
  }
  std::sort(out.tokens.begin(), out.tokens.end());
  out.tokens.erase(std::unique(out.tokens.begin(), out.tokens.end()), out.tokens.end());
  return out;
}

bool share_enough_tokens(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  size_t shared = 0;
  auto x = a.begin();
  auto y = b.begin();
  while (x != a.end() && y != b.end()) {
    if (*x < *y) {
      ++x;
    } else if (*y < *x) {
      ++y;
    } else {
      if (++shared >= kMinSharedTokens) return true;
      ++x;
      ++y;
    }
  }
  return false;
}

std::optional<MergeReason> pair_reason(const NormalizedKey& a, const NormalizedKey& b,
                                       double min_confidence) {
  if (a.form == b.form) {
    // Two keys that keep nothing after normalising (a bare prefix, a trailing "/") share no
    // name at all; calling them the same destination would merge unrelated keys.
    if (a.form.empty()) return std::nullopt;
    return MergeReason::kExactNormalized;
  }
  if (a.form.size() >= kMinOverlapBytes && b.form.size() >= kMinOverlapBytes) {
    const std::string_view x = a.form;
    const std::string_view y = b.form;
    if (min_confidence <= merge_reason_confidence(MergeReason::kPrefixOverlap) &&
        (x.starts_with(y) || y.starts_with(x))) {
      return MergeReason::kPrefixOverlap;
    }
    if (min_confidence <= merge_reason_confidence(MergeReason::kSubstring) &&
        (contains(x, y) || contains(y, x))) {
      return MergeReason::kSubstring;
    }
  }
  if (min_confidence <= merge_reason_confidence(MergeReason::kTokenOverlap) &&
      share_enough_tokens(a.tokens, b.tokens)) {
    return MergeReason::kTokenOverlap;
  }
  return std::nullopt;
}

void strip_prefix_run(std::string_view& text, std::string_view prefix) {
  while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
}

// Adds keys in order of first sight; equal texts (byte for byte) are kept once.
class CandidateList {
 public:
  void add(std::string key) {
    if (seen_.insert(key).second) keys_.push_back(std::move(key));
  }
  std::vector<std::string>& keys() { return keys_; }

 private:
  std::vector<std::string> keys_;
  std::unordered_set<std::string> seen_;
};

// A failure of the first step means the query never started; a failure later only ends the rows.
Status collect_registry_keys(Connection& db, CandidateList& candidates) {
  auto stmt = db.prepare_cached(kRegistrySql);
  if (!stmt.ok()) return Error{"suggest_merges registry prepare: " + stmt.error()};
  ResetOnExit reset(*stmt);
  for (bool first = true;; first = false) {
    auto row = (*stmt)->step();
    if (!row.ok()) {
      if (first) return Error{"suggest_merges registry query: " + row.error()};
      break;
    }
    if (!*row) break;
    auto canonical = text_column(**stmt, 0);
    auto aliases = text_column(**stmt, 1);
    if (!canonical.ok() || !aliases.ok()) continue;
    candidates.add(std::move(canonical).value());
    for (auto& alias : parse_key_list(*aliases)) candidates.add(std::move(alias));
  }
  return Ok();
}

Status collect_evidence_keys(Connection& db, CandidateList& candidates) {
  auto stmt = db.prepare_cached(kEvidenceSql);
  if (!stmt.ok()) return Error{"suggest_merges eg prepare: " + stmt.error()};
  ResetOnExit reset(*stmt);
  for (bool first = true;; first = false) {
    auto row = (*stmt)->step();
    if (!row.ok()) {
      if (first) return Error{"suggest_merges eg query: " + row.error()};
      break;
    }
    if (!*row) break;
    auto key = text_column(**stmt, 0);
    if (key.ok()) candidates.add(std::move(key).value());
  }
  return Ok();
}

}  // namespace

std::string_view merge_reason_name(MergeReason reason) {
  switch (reason) {
    case MergeReason::kExactNormalized:
      return "exact_normalized";
    case MergeReason::kPrefixOverlap:
      return "prefix_overlap";
    case MergeReason::kSubstring:
      return "substring";
    case MergeReason::kTokenOverlap:
      return "token_overlap";
  }
  return "exact_normalized";
}

std::optional<MergeReason> parse_merge_reason(std::string_view text) {
  for (MergeReason reason : {MergeReason::kExactNormalized, MergeReason::kPrefixOverlap,
                             MergeReason::kSubstring, MergeReason::kTokenOverlap}) {
    if (merge_reason_name(reason) == text) return reason;
  }
  return std::nullopt;
}

double merge_reason_confidence(MergeReason reason) {
  switch (reason) {
    case MergeReason::kExactNormalized:
      return 1.0;
    case MergeReason::kPrefixOverlap:
      return 0.9;
    case MergeReason::kSubstring:
      return 0.8;
    case MergeReason::kTokenOverlap:
      return 0.7;
  }
  return 0.0;
}

nlohmann::json merge_suggestion_json(const MergeSuggestion& suggestion) {
  nlohmann::json out = nlohmann::json::object();
  out["confidence"] = suggestion.confidence;
  out["fromKey"] = suggestion.from_key;
  out["reason"] = merge_reason_name(suggestion.reason);
  out["toKey"] = suggestion.to_key;
  return out;
}

std::string normalize_destination_key(std::string_view key) {
  for (std::string_view prefix : {"repo:", "workspace:", "domain:", "project:"}) {
    strip_prefix_run(key, prefix);
  }
  if (size_t slash = key.rfind('/'); slash != std::string_view::npos) {
    key.remove_prefix(slash + 1);
  }
  std::string out = unicode_lower(key);
  for (char& c : out) {
    if (c == '-' || c == '.' || c == '_') c = ' ';
  }
  return out;
}

std::vector<MergeSuggestion> merge_suggestions_among(const std::vector<std::string>& candidates,
                                                     double min_confidence) {
  std::vector<NormalizedKey> normalized;
  normalized.reserve(candidates.size());
  for (const auto& key : candidates) normalized.push_back(normalize_with_tokens(key));

  // One list per confidence, in visiting order, each holding no more than the reply can: the
  // concatenation is then the stable sort by confidence, cut to the limit.
  std::array<std::vector<std::pair<size_t, size_t>>, 4> tiers;
  auto& exact = tiers[static_cast<size_t>(MergeReason::kExactNormalized)];
  for (size_t i = 0; i < normalized.size() && exact.size() < kMaxMergeSuggestions; ++i) {
    for (size_t j = i + 1; j < normalized.size(); ++j) {
      auto reason = pair_reason(normalized[i], normalized[j], min_confidence);
      if (!reason) continue;
      auto& tier = tiers[static_cast<size_t>(*reason)];
      if (tier.size() < kMaxMergeSuggestions) tier.emplace_back(i, j);
      if (exact.size() >= kMaxMergeSuggestions) break;
    }
  }

  std::vector<MergeSuggestion> out;
  for (size_t t = 0; t < tiers.size(); ++t) {
    const auto reason = static_cast<MergeReason>(t);
    for (auto [i, j] : tiers[t]) {
      if (out.size() >= kMaxMergeSuggestions) return out;
      out.push_back({merge_reason_confidence(reason), candidates[i], reason, candidates[j]});
    }
  }
  return out;
}

Result<std::vector<MergeSuggestion>> find_merge_suggestions(Connection& db,
                                                            std::optional<double> min_confidence) {
  CandidateList candidates;
  VSP_RETURN_IF_ERROR(collect_registry_keys(db, candidates));
  VSP_RETURN_IF_ERROR(collect_evidence_keys(db, candidates));
  return merge_suggestions_among(candidates.keys(),
                                 min_confidence.value_or(kDefaultMergeMinConfidence));
}

Result<std::vector<MergeSuggestion>> suggest_merges_blocking(const AppHandle& app,
                                                             std::optional<double> min_confidence) {
  VSP_ASSIGN_OR_RETURN(DbGuard db, db_read_lock(app));
  return find_merge_suggestions(*db, min_confidence);
}

}  // namespace vesperly
