// Destination promotions: destinations that keep turning up in the evidence graph but are not in
// the destination registry, scored by frequency, minutes, distinct days and their dominance
// within their context, each with a short reason the interface can show. Only reads.
// Thread-safety: safe from any thread; holds db_read_lock from start to end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/app_handle.h"
#include "store/sqlite.h"

namespace vesperly {

inline constexpr int64_t kDefaultPromotionMinOccurrences = 5;
inline constexpr int64_t kDefaultPromotionMinDistinctDays = 2;
inline constexpr double kDefaultPromotionMinTotalMinutes = 15.0;
inline constexpr double kDefaultPromotionDominanceRatio = 0.7;
// At or above this dominance a candidate goes straight to "learned".
inline constexpr double kLearnedDominance = 0.85;

// The thresholds; an absent member takes its default.
struct EvaluatePromotionsArgs {
  std::optional<int64_t> min_occurrences;
  std::optional<int64_t> min_distinct_days;
  std::optional<double> min_total_minutes;
  std::optional<double> dominance_ratio;
};

struct PromotionCandidate {
  double confidence_score = 0.0;
  std::string context_key;
  std::string destination_key;
  std::string destination_label;
  int64_t distinct_days = 0;
  std::string from_state;
  int64_t occurrences = 0;
  std::string reason;
  std::string to_state;
  double total_minutes = 0.0;
};

// The candidate's reply object (members in ascending name order; non-finite numbers as null).
std::string promotion_candidate_text(const PromotionCandidate& candidate);

// One candidate per qualifying edge, in the order the engine yields the edges.
Result<std::vector<PromotionCandidate>> evaluate_promotions_blocking(
    const AppHandle& app, const std::optional<EvaluatePromotionsArgs>& config);

// The working record of one edge row.
struct PromotionEvidence {
  std::string context_key;
  std::string destination_key;
  int64_t occurrences = 0;
  double total_minutes = 0.0;
  std::string days_seen;
};

Result<PromotionEvidence> collect_promotion_evidence(const Statement& row);

// "{} occurrences across {} days, {} min, dominance {}%", minutes and percentage rounded to whole
// numbers, ties to even.
std::string promotion_reason(int64_t occurrences, int64_t distinct_days, double total_minutes,
                             double dominance);

}  // namespace vesperly
