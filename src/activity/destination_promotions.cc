#include "activity/destination_promotions.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "activity/column_values.h"
#include "activity/key_list.h"
#include "base/json_text.h"
#include "activity/saturating_math.h"
#include "store/database.h"

namespace vesperly {
namespace {

// Edges of registered canonical keys are left out here; registered aliases are left out by
// comparing whole elements of the stored lists, below.
constexpr std::string_view kEdgesSql =
    "SELECT e.context_key, e.destination_key, e.occurrences, e.total_minutes, e.days_seen FROM "
    "evidence_graph e WHERE e.occurrences >= ?1 AND e.total_minutes >= ?2 AND NOT EXISTS (SELECT "
    "1 FROM destination_registry r WHERE r.canonical_key = e.destination_key)";
constexpr std::string_view kAliasListsSql =
    "SELECT aliases FROM destination_registry WHERE aliases IS NOT NULL";
constexpr std::string_view kLabelSql =
    "SELECT label FROM destination_registry WHERE canonical_key = ?1";

// Every key some registry entry holds as an alias.
Result<std::unordered_set<std::string>> registered_aliases(Connection& db) {
  auto stmt = db.prepare_cached(kAliasListsSql);
  if (!stmt.ok()) return Error{"evaluate_promotions prepare: " + stmt.error()};
  ResetOnExit reset(*stmt);
  std::unordered_set<std::string> aliases;
  for (;;) {
    auto row = (*stmt)->step();
    // A partial registry would let registered destinations through as candidates.
    if (!row.ok()) return Error{"evaluate_promotions query: " + row.error()};
    if (!*row) break;
    auto text = text_column(**stmt, 0);
    if (!text.ok()) continue;
    for (auto& key : parse_key_list(*text)) aliases.insert(std::move(key));
  }
  return aliases;
}

std::string destination_label(Connection& db, const std::string& destination_key) {
  auto stmt = db.prepare_cached(kLabelSql);
  if (!stmt.ok()) return destination_key;
  ResetOnExit reset(*stmt);
  if (!(*stmt)->bind_text(1, destination_key).ok()) return destination_key;
  auto row = (*stmt)->step();
  if (!row.ok() || !*row) return destination_key;
  return text_column(**stmt, 0).value_or(destination_key);
}

}  // namespace

std::string promotion_candidate_text(const PromotionCandidate& candidate) {
  return JsonObjectWriter()
      .add_number("confidenceScore", candidate.confidence_score)
      .add("contextKey", candidate.context_key)
      .add("destinationKey", candidate.destination_key)
      .add("destinationLabel", candidate.destination_label)
      .add("distinctDays", candidate.distinct_days)
      .add("fromState", candidate.from_state)
      .add("occurrences", candidate.occurrences)
      .add("reason", candidate.reason)
      .add("toState", candidate.to_state)
      .add_number("totalMinutes", candidate.total_minutes)
      .text();
}

std::string promotion_reason(int64_t occurrences, int64_t distinct_days, double total_minutes,
                             double dominance) {
  // std::nearbyint in the default rounding mode sends ties to the even neighbour.
  return fmt::format("{} occurrences across {} days, {:.0f} min, dominance {:.0f}%", occurrences,
                     distinct_days, std::nearbyint(total_minutes),
                     std::nearbyint(dominance * 100.0));
}

Result<PromotionEvidence> collect_promotion_evidence(const Statement& row) {
  PromotionEvidence evidence;
  VSP_ASSIGN_OR_RETURN(evidence.context_key, text_column(row, 0));
  VSP_ASSIGN_OR_RETURN(evidence.destination_key, text_column(row, 1));
  VSP_ASSIGN_OR_RETURN(evidence.occurrences, integer_column(row, 2));
  VSP_ASSIGN_OR_RETURN(evidence.total_minutes, real_column(row, 3));
  VSP_ASSIGN_OR_RETURN(std::optional<std::string> days, optional_text_column(row, 4));
  // A NULL day list reads as the column's default, an empty list.
  evidence.days_seen = days.value_or("[]");
  return evidence;
}

Result<std::vector<PromotionCandidate>> evaluate_promotions_blocking(
    const AppHandle& app, const std::optional<EvaluatePromotionsArgs>& config) {
  const EvaluatePromotionsArgs args = config.value_or(EvaluatePromotionsArgs{});
  const int64_t min_occurrences = args.min_occurrences.value_or(kDefaultPromotionMinOccurrences);
  const int64_t min_days = args.min_distinct_days.value_or(kDefaultPromotionMinDistinctDays);
  const double min_minutes = args.min_total_minutes.value_or(kDefaultPromotionMinTotalMinutes);
  const double ratio = args.dominance_ratio.value_or(kDefaultPromotionDominanceRatio);

  VSP_ASSIGN_OR_RETURN(DbGuard db, db_read_lock(app));
  VSP_ASSIGN_OR_RETURN(std::unordered_set<std::string> aliases, registered_aliases(*db));

  struct Qualified {
    PromotionEvidence evidence;
    int64_t distinct_days;
  };
  std::vector<Qualified> edges;
  {
    auto stmt = db->prepare_cached(kEdgesSql);
    if (!stmt.ok()) return Error{"evaluate_promotions prepare: " + stmt.error()};
    ResetOnExit reset(*stmt);
    Status bound = (*stmt)->bind_int64(1, min_occurrences);
    if (bound.ok()) bound = (*stmt)->bind_double(2, min_minutes);
    if (!bound.ok()) return Error{"evaluate_promotions query: " + bound.error()};
    for (;;) {
      auto row = (*stmt)->step();
      if (!row.ok() || !*row) break;
      auto evidence = collect_promotion_evidence(**stmt);
      if (!evidence.ok() || aliases.count(evidence->destination_key) > 0) continue;
      const auto days = static_cast<int64_t>(parse_key_list(evidence->days_seen).size());
      if (days < min_days) continue;
      edges.push_back({std::move(evidence).value(), days});
    }
  }

  std::unordered_map<std::string, int64_t> context_sums;
  for (const auto& edge : edges) {
    int64_t& sum = context_sums[edge.evidence.context_key];
    sum = saturating_add(sum, edge.evidence.occurrences);
  }

  std::vector<PromotionCandidate> candidates;
  for (auto& edge : edges) {
    const int64_t sum = context_sums[edge.evidence.context_key];
    const double dominance =
        sum < 1 ? 0.0 : static_cast<double>(edge.evidence.occurrences) / static_cast<double>(sum);
    if (dominance < ratio) continue;
    PromotionCandidate candidate;
    candidate.distinct_days = edge.distinct_days;
    candidate.destination_label = destination_label(*db, edge.evidence.destination_key);
    candidate.confidence_score = std::min(
        1.0, (0.6 * dominance + std::min(static_cast<double>(edge.distinct_days) / 10.0, 0.2)) +
                 std::min(edge.evidence.total_minutes / 120.0, 0.2));
    candidate.to_state = dominance >= kLearnedDominance ? "learned" : "standalone";
    candidate.from_state = "unknown";
    candidate.reason = promotion_reason(edge.evidence.occurrences, edge.distinct_days,
                                        edge.evidence.total_minutes, dominance);
    candidate.context_key = std::move(edge.evidence.context_key);
    candidate.destination_key = std::move(edge.evidence.destination_key);
    candidate.occurrences = edge.evidence.occurrences;
    candidate.total_minutes = edge.evidence.total_minutes;
    candidates.push_back(std::move(candidate));
  }
  return candidates;
}

}  // namespace vesperly
