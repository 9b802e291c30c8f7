#include "activity/mapping_rules.h"

#include <cmath>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "activity/column_values.h"
#include "activity/rfc3339_time.h"
#include "base/json_text.h"
#include "base/local_id.h"
#include "store/database.h"
#include "store/write_transaction.h"

namespace vesperly {
namespace {

constexpr std::string_view kUpsertSql =
    "INSERT OR REPLACE INTO local_mapping_rules(id, label, source, source_type, match_type, "
    "pattern, target_category, target_project_id, confidence_score, evidence_count, "
    "last_learned_at_ms, is_active, created_at_ms, updated_at_ms) VALUES(?1, ?2, ?3, ?4, ?5, ?6, "
    "?7, ?8, ?9, ?10, ?11, 1, COALESCE((SELECT created_at_ms FROM local_mapping_rules WHERE id = "
    "?1), ?12), ?13)";

constexpr std::string_view kSyncUpsertSql =
    "INSERT OR REPLACE INTO local_mapping_rules(id, label, source, source_type, match_type, "
    "pattern, target_category, target_project_id, confidence_score, evidence_count, "
    "last_learned_at_ms, is_active, created_at_ms, updated_at_ms) VALUES(?1, ?2, 'learned', ?3, "
    "?4, ?5, ?6, ?7, ?8, ?9, ?10, 1, COALESCE((SELECT created_at_ms FROM local_mapping_rules "
    "WHERE id = ?1), ?11), ?12)";

constexpr std::string_view kListSql =
    "SELECT id, label, source, source_type, match_type, pattern, target_category, "
    "target_project_id, confidence_score, evidence_count, last_learned_at_ms, is_active, "
    "updated_at_ms FROM local_mapping_rules WHERE is_active = 1 ORDER BY CASE COALESCE(source, "
    "'manual') WHEN 'manual' THEN 0 ELSE 1 END ASC, updated_at_ms DESC";

constexpr std::string_view kDeleteSql = "DELETE FROM local_mapping_rules WHERE id = ?1";

constexpr std::string_view kLearnedIdsSql =
    "SELECT id FROM local_mapping_rules WHERE COALESCE(source, 'manual') = 'learned'";

// The write stamp of one rule: a valid lastLearnedAt dates the rule; otherwise the clock does,
// and it is read only then.
struct WriteStamp {
  int64_t stamp_ms = 0;
  std::optional<int64_t> last_learned_at_ms;
};

// Days since the epoch to a proleptic Gregorian date, in 64-bit arithmetic so that every stored
// value has a date.
void civil_from_days(int64_t days, int64_t* year, unsigned* month, unsigned* day) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *day = doy - (153 * mp + 2) / 5 + 1;
  *month = mp < 10 ? mp + 3 : mp - 9;
  *year = static_cast<int64_t>(yoe) + era * 400 + (*month <= 2 ? 1 : 0);
}

// The rule's UTC stamp text. The shared formatter covers the instants from the epoch on; a rule
// learned before the epoch (or a stored stamp past the formatter's range) still gets its date.
std::string utc_stamp_text(int64_t ms) {
  if (ms >= 0) {
    std::string text = now_iso8601_utc(static_cast<uint64_t>(ms));
    if (!text.empty()) return text;
  }
  int64_t days = ms / 86'400'000;
  int64_t rest = ms % 86'400'000;
  if (rest < 0) {
    rest += 86'400'000;
    --days;
  }
  int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  civil_from_days(days, &year, &month, &day);
  const int64_t seconds = rest / 1000;
  return fmt::format("{}{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}.{:03d}Z", year < 0 ? "-" : "",
                     year < 0 ? -year : year, month, day, seconds / 3600, seconds / 60 % 60,
                     seconds % 60, rest % 1000);
}

WriteStamp write_stamp(const UpsertMappingRuleInput& input, const Clock& clock) {
  if (input.last_learned_at) {
    if (auto parsed = parse_rfc3339_ms(*input.last_learned_at)) return {*parsed, parsed};
  }
  return {clock.now_ms(), std::nullopt};
}

Status bind_and_run(Statement& stmt, Status bound) {
  VSP_RETURN_IF_ERROR(bound);
  return stmt.run();
}

Status write_learned_rule(Connection& db, const std::string& id,
                          const UpsertMappingRuleInput& input, const WriteStamp& stamp) {
  auto stmt = db.prepare_cached(kSyncUpsertSql);
  if (!stmt.ok()) return Error{"sync_learned_rule_upsert prepare: " + stmt.error()};
  ResetOnExit reset(*stmt);
  Status bound = (*stmt)->bind_all(id, input.label, input.source_type, input.match_type,
                                   input.pattern, input.target_category, input.target_project_id,
                                   input.confidence_score, input.evidence_count,
                                   stamp.last_learned_at_ms, stamp.stamp_ms, stamp.stamp_ms);
  auto ran = bind_and_run(**stmt, std::move(bound));
  if (!ran.ok()) return Error{"sync_learned_rule_upsert: " + ran.error()};
  return Ok();
}

Result<std::vector<std::string>> read_learned_ids(Connection& db) {
  auto stmt = db.prepare_cached(kLearnedIdsSql);
  if (!stmt.ok()) return Error{"sync_learned_rule_list: " + stmt.error()};
  ResetOnExit reset(*stmt);
  std::vector<std::string> ids;
  for (;;) {
    auto row = (*stmt)->step();
    // Stopping early here would leave stale learned rules behind while the sync reports
    // success, so a failed step fails the sync (and its transaction) instead.
    if (!row.ok()) return Error{"sync_learned_rule_query: " + row.error()};
    if (!*row) break;
    auto id = text_column(**stmt, 0);
    if (id.ok()) ids.push_back(std::move(id).value());
  }
  return ids;
}

Status delete_learned_rule(Connection& db, const std::string& id) {
  auto stmt = db.prepare_cached(kDeleteSql);
  if (!stmt.ok()) return Error{"sync_learned_rule_delete prepare: " + stmt.error()};
  ResetOnExit reset(*stmt);
  Status bound = (*stmt)->bind_all(id);
  auto ran = bind_and_run(**stmt, std::move(bound));
  if (!ran.ok()) return Error{"sync_learned_rule_delete: " + ran.error()};
  return Ok();
}

}  // namespace

Result<MappingRule> upsert_rule(const AppHandle& app, const UpsertMappingRuleInput& input,
                                const Clock& clock) {
  return with_db_writer(app, [&](Connection& db) -> Result<MappingRule> {
    const std::string id = input.id ? *input.id : generate_local_id_at("rule", clock.now_ms());
    const std::string source = input.source ? *input.source : std::string("manual");
    const WriteStamp stamp = write_stamp(input, clock);

    auto stmt = db.prepare_cached(kUpsertSql);
    if (!stmt.ok()) return Error{"upsert_rule prepare: " + stmt.error()};
    ResetOnExit reset(*stmt);
    Status bound = (*stmt)->bind_all(id, input.label, source, input.source_type, input.match_type,
                                     input.pattern, input.target_category, input.target_project_id,
                                     input.confidence_score, input.evidence_count,
                                     stamp.last_learned_at_ms, stamp.stamp_ms, stamp.stamp_ms);
    auto ran = bind_and_run(**stmt, std::move(bound));
    if (!ran.ok()) return Error{"upsert_rule: " + ran.error()};

    MappingRule rule;
    rule.id = id;
    rule.label = input.label;
    rule.source = source;
    rule.source_type = input.source_type;
    rule.match_type = input.match_type;
    rule.pattern = input.pattern;
    rule.target_category = input.target_category;
    rule.target_project_id = input.target_project_id;
    rule.confidence_score = input.confidence_score;
    rule.evidence_count = input.evidence_count;
    rule.last_learned_at = input.last_learned_at;
    rule.is_active = true;
    rule.updated_at = utc_stamp_text(stamp.stamp_ms);
    return rule;
  });
}

Result<std::vector<MappingRule>> list_rules(const AppHandle& app) {
  VSP_ASSIGN_OR_RETURN(DbGuard db, db_read_lock(app));
  auto stmt = db->prepare_cached(kListSql);
  if (!stmt.ok()) return Error{"list_rules_prepare: " + stmt.error()};
  ResetOnExit reset(*stmt);
  std::vector<MappingRule> rules;
  for (;;) {
    auto row = (*stmt)->step();
    if (!row.ok() || !*row) break;
    auto rule = collect_mapping_rules(**stmt);
    if (rule.ok()) rules.push_back(std::move(rule).value());
  }
  return rules;
}

Result<bool> delete_rule(const AppHandle& app, std::string_view id) {
  return with_db_writer(app, [&](Connection& db) -> Result<bool> {
    auto stmt = db.prepare_cached(kDeleteSql);
    if (!stmt.ok()) return Error{"delete_rule prepare: " + stmt.error()};
    ResetOnExit reset(*stmt);
    Status bound = (*stmt)->bind_all(id);
    auto ran = bind_and_run(**stmt, std::move(bound));
    if (!ran.ok()) return Error{"delete_rule: " + ran.error()};
    return true;
  });
}

Result<bool> sync_learned_rule(const AppHandle& app,
                               const std::vector<UpsertMappingRuleInput>& rules,
                               const Clock& clock) {
  return with_db_writer(app, [&](Connection& db) -> Result<bool> {
    VSP_ASSIGN_OR_RETURN(WriteTransaction transaction,
                         WriteTransaction::begin(db, "sync_learned_rule"));
    std::unordered_set<std::string> incoming;
    for (const auto& input : rules) {
      const std::string id =
          input.id ? *input.id : generate_local_id_at("learned_rule", clock.now_ms());
      VSP_RETURN_IF_ERROR(write_learned_rule(db, id, input, write_stamp(input, clock)));
      incoming.insert(id);
    }
    VSP_ASSIGN_OR_RETURN(std::vector<std::string> learned, read_learned_ids(db));
    for (const auto& id : learned) {
      if (incoming.count(id) == 0) VSP_RETURN_IF_ERROR(delete_learned_rule(db, id));
    }
    VSP_RETURN_IF_ERROR(transaction.commit());
    return true;
  });
}

Result<MappingRule> collect_mapping_rules(const Statement& row) {
  MappingRule rule;
  VSP_ASSIGN_OR_RETURN(rule.id, text_column(row, 0));
  VSP_ASSIGN_OR_RETURN(rule.label, text_column(row, 1));
  VSP_ASSIGN_OR_RETURN(rule.source, optional_text_column(row, 2));
  VSP_ASSIGN_OR_RETURN(rule.source_type, optional_text_column(row, 3));
  VSP_ASSIGN_OR_RETURN(rule.match_type, text_column(row, 4));
  VSP_ASSIGN_OR_RETURN(rule.pattern, text_column(row, 5));
  VSP_ASSIGN_OR_RETURN(rule.target_category, optional_text_column(row, 6));
  VSP_ASSIGN_OR_RETURN(rule.target_project_id, optional_text_column(row, 7));
  VSP_ASSIGN_OR_RETURN(rule.confidence_score, optional_real_column(row, 8));
  VSP_ASSIGN_OR_RETURN(rule.evidence_count, optional_integer_column(row, 9));
  VSP_ASSIGN_OR_RETURN(std::optional<int64_t> learned_ms, optional_integer_column(row, 10));
  VSP_ASSIGN_OR_RETURN(int64_t is_active, integer_column(row, 11));
  VSP_ASSIGN_OR_RETURN(int64_t updated_ms, integer_column(row, 12));
  if (learned_ms) rule.last_learned_at = utc_stamp_text(*learned_ms);
  rule.is_active = is_active == 1;
  rule.updated_at = utc_stamp_text(updated_ms);
  return rule;
}

std::string serialize_mapping_rule(const MappingRule& rule) {
  return JsonObjectWriter()
      .add("id", rule.id)
      .add("label", rule.label)
      .add("source", rule.source)
      .add("sourceType", rule.source_type)
      .add("matchType", rule.match_type)
      .add("pattern", rule.pattern)
      .add("targetCategory", rule.target_category)
      .add("targetProjectId", rule.target_project_id)
      .add_number("confidenceScore", rule.confidence_score)
      .add("evidenceCount", rule.evidence_count)
      .add("lastLearnedAt", rule.last_learned_at)
      .add("isActive", rule.is_active)
      .add("updatedAt", rule.updated_at)
      .text();
}

}  // namespace vesperly
