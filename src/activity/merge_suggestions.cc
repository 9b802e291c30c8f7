#include "activity/merge_suggestions.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "activity/column_values.h"
#include "activity/key_list.h"
#include "base/json_text.h"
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
// The piece length of the containment index: the shortest form that may overlap another.
constexpr size_t kPieceBytes = kMinOverlapBytes;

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

// Which candidates may hold a reason with which. A pair that holds one shares an entry here:
// equal forms share the form; two forms with common tokens share a token; a form of 4 bytes or
// more inside another has all its 4-byte pieces among the other's, its rarest one included, and
// only that one is looked up. Lists hold candidate indexes in ascending order.
class PairIndex {
 public:
  explicit PairIndex(const std::vector<MergeCandidate>& keys) : keys_(keys), rarest_(keys.size()) {
    for (uint32_t i = 0; i < keys.size(); ++i) {
      const std::string& form = keys[i].form;
      if (!form.empty()) by_form_[form].push_back(i);
      for (const std::string& token : keys[i].tokens) by_token_[token].push_back(i);
      if (form.size() >= kPieceBytes) {
        for (std::string_view piece : distinct_pieces(form)) by_piece_[piece].push_back(i);
      }
    }
    for (uint32_t i = 0; i < keys.size(); ++i) {
      if (keys[i].form.size() < kPieceBytes) continue;
      size_t fewest = std::numeric_limits<size_t>::max();
      for (std::string_view piece : distinct_pieces(keys[i].form)) {
        const size_t holders = by_piece_.at(piece).size();
        if (holders < fewest) {
          fewest = holders;
          rarest_[i] = piece;
        }
      }
      by_rarest_[rarest_[i]].push_back(i);
    }
  }

  // The candidates after `i` that share an entry with it, ascending and each once. Without
  // `tokens` shared tokens are not looked at, without `pieces` containment is not: a caller
  // leaves out what could only give suggestions it has no room for.
  std::vector<uint32_t> partners_after(uint32_t i, bool tokens, bool pieces) const {
    std::vector<uint32_t> out;
    const MergeCandidate& key = keys_[i];
    add_after(out, by_form_, key.form, i);
    if (tokens) {
      for (const std::string& token : key.tokens) add_after(out, by_token_, token, i);
    }
    if (pieces && key.form.size() >= kPieceBytes) {
      // Forms that contain this one, then forms this one contains.
      add_after(out, by_piece_, rarest_[i], i);
      for (std::string_view piece : distinct_pieces(key.form)) {
        add_after(out, by_rarest_, piece, i);
      }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }

 private:
  using Postings = std::unordered_map<std::string_view, std::vector<uint32_t>>;

  static std::vector<std::string_view> distinct_pieces(std::string_view form) {
    std::vector<std::string_view> pieces;
    for (size_t at = 0; at + kPieceBytes <= form.size(); ++at) {
      pieces.push_back(form.substr(at, kPieceBytes));
    }
    std::sort(pieces.begin(), pieces.end());
    pieces.erase(std::unique(pieces.begin(), pieces.end()), pieces.end());
    return pieces;
  }

  static void add_after(std::vector<uint32_t>& out, const Postings& postings,
                        std::string_view entry, uint32_t i) {
    auto found = postings.find(entry);
    if (found == postings.end()) return;
    const std::vector<uint32_t>& list = found->second;
    out.insert(out.end(), std::upper_bound(list.begin(), list.end(), i), list.end());
  }

  // Views into the candidates' forms and tokens, which outlive the index.
  const std::vector<MergeCandidate>& keys_;
  Postings by_form_;
  Postings by_token_;
  Postings by_piece_;                     // every 4-byte piece of a form
  Postings by_rarest_;                    // a form's piece held by the fewest forms
  std::vector<std::string_view> rarest_;  // per candidate; empty below 4 bytes
};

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

std::string merge_suggestion_text(const MergeSuggestion& suggestion) {
  return JsonObjectWriter()
      .add_number("confidence", suggestion.confidence)
      .add("fromKey", suggestion.from_key)
      .add("reason", merge_reason_name(suggestion.reason))
      .add("toKey", suggestion.to_key)
      .text();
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

MergeCandidate merge_candidate(std::string_view key) {
  MergeCandidate out{normalize_destination_key(key), {}};
  for (std::string_view token : split_whitespace(out.form)) {
    if (token.size() >= kMinTokenBytes) out.tokens.emplace_back(token);
  }
  std::sort(out.tokens.begin(), out.tokens.end());
  out.tokens.erase(std::unique(out.tokens.begin(), out.tokens.end()), out.tokens.end());
  return out;
}

std::optional<MergeReason> merge_pair_reason(const MergeCandidate& a, const MergeCandidate& b,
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

std::vector<MergeSuggestion> merge_suggestions_among(const std::vector<std::string>& candidates,
                                                     double min_confidence) {
  std::vector<MergeCandidate> normalized;
  normalized.reserve(candidates.size());
  for (const auto& key : candidates) normalized.push_back(merge_candidate(key));
  const PairIndex index(normalized);

  // One list per confidence, in visiting order, each holding no more than the reply can: the
  // concatenation is then the stable sort by confidence, cut to the limit.
  std::array<std::vector<std::pair<size_t, size_t>>, 4> tiers;
  auto& exact = tiers[static_cast<size_t>(MergeReason::kExactNormalized)];
  auto full = [&](MergeReason reason) {
    return tiers[static_cast<size_t>(reason)].size() >= kMaxMergeSuggestions;
  };
  for (size_t i = 0; i < normalized.size() && exact.size() < kMaxMergeSuggestions; ++i) {
    // Equal forms always count. A pair tied only by tokens can give no more than a token
    // overlap, and one tied only by a piece no more than a prefix or substring suggestion; once
    // those lists are full, such pairs change nothing and are not tested.
    const bool tokens = !full(MergeReason::kTokenOverlap);
    const bool pieces = !full(MergeReason::kPrefixOverlap) || !full(MergeReason::kSubstring);
    for (uint32_t j : index.partners_after(static_cast<uint32_t>(i), tokens, pieces)) {
      auto reason = merge_pair_reason(normalized[i], normalized[j], min_confidence);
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
