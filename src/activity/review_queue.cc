#include "activity/review_queue.h"

#include <algorithm>
#include <string>
#include <utility>

#include "activity/column_values.h"
#include "activity/saturating_math.h"
#include "base/unicode_lower.h"
#include "capture/core/exclusions.h"
#include "context/text_fold.h"
#include "store/database.h"

namespace vesperly {
namespace {

constexpr int64_t kMsPerDay = 86'400'000;
constexpr int64_t kMaxReviewDays = 7;

constexpr std::string_view kRulesSql =
    "SELECT id, match_type, pattern, target_category, target_project_id FROM local_mapping_rules "
    "WHERE is_active = 1 ORDER BY CASE COALESCE(source, 'manual') WHEN 'manual' THEN 0 ELSE 1 "
    "END ASC, updated_at_ms DESC";
// A block the capture gave no class of its own (local_classification NULL) is matched again even
// when it holds a category: an edited rule then re-assigns what an earlier version of it gave. A
// category the capture gave (its class beside it) is never re-matched.
constexpr std::string_view kCandidatesSql =
    "SELECT local_block_id, app_name, domain, title, target_category, target_project_id FROM "
    "activity_blocks_local WHERE started_at_ms >= ?1 AND (target_category IS NULL OR "
    "local_classification IS NULL)";
constexpr std::string_view kAssignSql =
    "UPDATE activity_blocks_local SET target_category = ?1, target_project_id = ?2 WHERE "
    "local_block_id = ?3";
constexpr std::string_view kQueueSql =
    "SELECT * FROM activity_blocks_local WHERE started_at_ms >= ?1 AND target_category IS NULL "
    "ORDER BY started_at_ms DESC LIMIT 50";

struct ActiveRule {
  std::string match_type;
  std::string pattern;
  std::optional<std::string> target_category;
  std::optional<std::string> target_project_id;
};

struct Candidate {
  std::string local_block_id;
  std::optional<std::string> app_name;
  std::optional<std::string> domain;
  std::optional<std::string> title;
  std::optional<std::string> target_category;
  std::optional<std::string> target_project_id;
};

Result<ActiveRule> read_rule(const Statement& row) {
  ActiveRule rule;
  VSP_RETURN_IF_ERROR(text_column(row, 0));
  VSP_ASSIGN_OR_RETURN(rule.match_type, text_column(row, 1));
  VSP_ASSIGN_OR_RETURN(rule.pattern, text_column(row, 2));
  VSP_ASSIGN_OR_RETURN(rule.target_category, optional_text_column(row, 3));
  VSP_ASSIGN_OR_RETURN(rule.target_project_id, optional_text_column(row, 4));
  return rule;
}

Result<Candidate> read_candidate(const Statement& row) {
  Candidate candidate;
  VSP_ASSIGN_OR_RETURN(candidate.local_block_id, text_column(row, 0));
  VSP_ASSIGN_OR_RETURN(candidate.app_name, optional_text_column(row, 1));
  VSP_ASSIGN_OR_RETURN(candidate.domain, optional_text_column(row, 2));
  VSP_ASSIGN_OR_RETURN(candidate.title, optional_text_column(row, 3));
  VSP_ASSIGN_OR_RETURN(candidate.target_category, optional_text_column(row, 4));
  VSP_ASSIGN_OR_RETURN(candidate.target_project_id, optional_text_column(row, 5));
  return candidate;
}

// Rules that cannot be read leave the matching pass with fewer rules, or none.
std::vector<ActiveRule> read_active_rules(Connection& db) {
  std::vector<ActiveRule> rules;
  auto stmt = db.prepare_cached(kRulesSql);
  if (!stmt.ok()) return rules;
  ResetOnExit reset(*stmt);
  for (;;) {
    auto row = (*stmt)->step();
    if (!row.ok() || !*row) break;
    auto rule = read_rule(**stmt);
    if (rule.ok()) rules.push_back(std::move(rule).value());
  }
  return rules;
}

// Read in full before any update, so the updates never run under the open scan of the same rows.
std::vector<Candidate> read_candidates(Connection& db, int64_t since) {
  std::vector<Candidate> candidates;
  auto stmt = db.prepare_cached(kCandidatesSql);
  if (!stmt.ok()) return candidates;
  ResetOnExit reset(*stmt);
  if (!(*stmt)->bind_int64(1, since).ok()) return candidates;
  for (;;) {
    auto row = (*stmt)->step();
    if (!row.ok() || !*row) break;
    auto candidate = read_candidate(**stmt);
    if (candidate.ok()) candidates.push_back(std::move(candidate).value());
  }
  return candidates;
}

// A failed update is passed over: the block keeps what it had.
void assign(Connection& db, const std::optional<std::string>& category,
            const std::optional<std::string>& project_id, const std::string& local_block_id) {
  auto stmt = db.prepare_cached(kAssignSql);
  if (!stmt.ok()) return;
  ResetOnExit reset(*stmt);
  Statement& s = **stmt;
  if (s.bind_optional_text(1, category).ok() && s.bind_optional_text(2, project_id).ok() &&
      s.bind_text(3, local_block_id).ok()) {
    (void)s.run();
  }
}

const ActiveRule* first_match(const std::vector<ActiveRule>& rules, const Candidate& candidate) {
  for (const auto& rule : rules) {
    if (mapping_rule_matches(rule.match_type, rule.pattern, candidate.app_name, candidate.domain,
                             candidate.title)) {
      return &rule;
    }
  }
  return nullptr;
}

// Each candidate takes the targets of the first rule that matches it. One that no rule matches
// keeps what it holds: its category may have come from the extension, or from a rule since
// deleted or narrowed, and neither is the pass's to take back. Only a change is written.
void apply_rules(Connection& db, const std::vector<ActiveRule>& rules, int64_t since,
                 const ExclusionLists& lists) {
  for (const auto& candidate : read_candidates(db, since)) {
    if (is_excluded(candidate.app_name, candidate.domain, lists)) continue;
    const ActiveRule* rule = first_match(rules, candidate);
    if (rule == nullptr) continue;
    if (rule->target_category == candidate.target_category &&
        rule->target_project_id == candidate.target_project_id) {
      continue;
    }
    assign(db, rule->target_category, rule->target_project_id, candidate.local_block_id);
  }
}

bool lowered_contains(const std::optional<std::string>& value, const std::string& lowered_pattern) {
  return value && unicode_lower(*value).find(lowered_pattern) != std::string::npos;
}

}  // namespace

int64_t review_window_start(int64_t now_ms, std::optional<int64_t> days) {
  const int64_t n = std::clamp<int64_t>(days.value_or(1), 1, kMaxReviewDays);
  return saturating_sub(now_ms, n * kMsPerDay);
}

bool mapping_rule_matches(std::string_view match_type, std::string_view pattern,
                          const std::optional<std::string>& app_name,
                          const std::optional<std::string>& domain,
                          const std::optional<std::string>& title) {
  if (match_type == "app_equals") return app_name && equals_ignore_ascii_case(*app_name, pattern);
  const std::string lowered = unicode_lower(pattern);
  if (match_type == "domain_contains") return lowered_contains(domain, lowered);
  if (match_type == "title_contains") return lowered_contains(title, lowered);
  if (match_type == "source_contains") {
    return lowered_contains(app_name, lowered) || lowered_contains(domain, lowered) ||
           lowered_contains(title, lowered);
  }
  return false;
}

Result<std::vector<ActivityBlock>> review_queue(const AppHandle& app, std::optional<int64_t> days,
                                                const Clock& clock) {
  return with_db_writer(app, [&](Connection& db) -> Result<std::vector<ActivityBlock>> {
    VSP_ASSIGN_OR_RETURN(ExclusionLists lists, read_exclusion_lists(db));
    const int64_t since = review_window_start(clock.now_ms(), days);

    const std::vector<ActiveRule> rules = read_active_rules(db);
    if (!rules.empty()) apply_rules(db, rules, since, lists);

    auto stmt = db.prepare_cached(kQueueSql);
    if (!stmt.ok()) return Error{"review_queue_prepare: " + stmt.error()};
    ResetOnExit reset(*stmt);
    auto bound = (*stmt)->bind_int64(1, since);
    if (!bound.ok()) return Error{"review_queue_query: " + bound.error()};
    std::vector<ActivityBlock> blocks;
    for (;;) {
      auto row = (*stmt)->step();
      if (!row.ok() || !*row) break;
      auto block = activity_block_from_row(**stmt);
      if (!block.ok()) continue;
      if (is_excluded(block->app_name, block->domain, lists)) continue;
      blocks.push_back(std::move(block).value());
    }
    return blocks;
  });
}

}  // namespace vesperly
