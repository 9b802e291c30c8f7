#include "activity/merge_log.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "activity/column_values.h"
#include "activity/key_list.h"
#include "base/json_text.h"
#include "store/database.h"
#include "store/write_transaction.h"

namespace vesperly {
namespace {

constexpr std::string_view kInsertSql =
    "INSERT INTO merge_log (source_key, target_key, target_label, confidence, reason, tier, "
    "applied_at_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
constexpr std::string_view kListSql =
    "SELECT id, source_key, target_key, target_label, confidence, reason, tier, applied_at_ms "
    "FROM merge_log WHERE reverted = 0 ORDER BY applied_at_ms DESC";
constexpr std::string_view kSelectSql = "SELECT source_key FROM merge_log WHERE id = ?1";
constexpr std::string_view kHoldersSql =
    "SELECT canonical_key, aliases FROM destination_registry WHERE instr(aliases, ?1) > 0";
constexpr std::string_view kUpdateSql =
    "UPDATE destination_registry SET aliases = ?1, updated_at_ms = ?2 WHERE canonical_key = ?3";
constexpr std::string_view kMarkSql =
    "UPDATE merge_log SET reverted = 1, reverted_at_ms = ?1 WHERE id = ?2";

// The SQL layer's own words for a single-row select that found nothing.
constexpr std::string_view kNoRows = "Query returned no rows";

int64_t clock_now(const Clock& clock) { return std::max<int64_t>(0, clock.now_ms()); }

Result<std::string> select_source_key(Connection& db, int64_t merge_id) {
  auto stmt = db.prepare_cached(kSelectSql);
  if (!stmt.ok()) return Error{"revert_merge select prepare: " + stmt.error()};
  ResetOnExit reset(*stmt);
  auto fail = [](const std::string& message) { return Error{"revert_merge select: " + message}; };
  if (auto bound = (*stmt)->bind_int64(1, merge_id); !bound.ok()) return fail(bound.error());
  auto row = (*stmt)->step();
  if (!row.ok()) return fail(row.error());
  if (!*row) return fail(std::string(kNoRows));
  auto key = text_column(**stmt, 0);
  if (!key.ok()) return fail(key.error());
  return std::move(key).value();
}

Result<std::vector<std::pair<std::string, std::string>>> find_alias_holders(
    Connection& db, std::string_view source_key) {
  auto stmt = db.prepare_cached(kHoldersSql);
  if (!stmt.ok()) return Error{"revert_merge find prepare: " + stmt.error()};
  ResetOnExit reset(*stmt);
  // The key as it stands inside a stored list, escapes included, so that a key holding a quote
  // or a backslash is still found.
  if (auto bound = (*stmt)->bind_text(1, json_string_form(source_key)); !bound.ok()) {
    return Error{"revert_merge find query: " + bound.error()};
  }
  std::vector<std::pair<std::string, std::string>> holders;
  for (;;) {
    auto row = (*stmt)->step();
    if (!row.ok() || !*row) break;
    auto holder = collect_alias_holders(**stmt);
    if (holder.ok()) holders.push_back(std::move(holder).value());
  }
  return holders;
}

Status update_holder(Connection& db, const std::string& canonical_key, const std::string& aliases,
                     int64_t now) {
  VSP_ASSIGN_OR_RETURN_AT("revert_merge update prepare", Statement * s,
                          db.prepare_cached(kUpdateSql));
  ResetOnExit reset(s);
  VSP_RETURN_IF_ERROR_AT("revert_merge update", s->bind_all(aliases, now, canonical_key));
  VSP_RETURN_IF_ERROR_AT("revert_merge update", s->run());
  return Ok();
}

Status mark_reverted(Connection& db, int64_t merge_id, int64_t now) {
  VSP_ASSIGN_OR_RETURN_AT("revert_merge mark prepare", Statement * s, db.prepare_cached(kMarkSql));
  ResetOnExit reset(s);
  VSP_RETURN_IF_ERROR_AT("revert_merge mark", s->bind_all(now, merge_id));
  VSP_RETURN_IF_ERROR_AT("revert_merge mark", s->run());
  return Ok();
}

}  // namespace

std::string merge_log_entry_text(const MergeLogEntry& entry) {
  return JsonObjectWriter()
      .add("appliedAtMs", entry.applied_at_ms)
      .add_number("confidence", entry.confidence)
      .add("id", entry.id)
      .add("reason", entry.reason)
      .add("sourceKey", entry.source_key)
      .add("targetKey", entry.target_key)
      .add("targetLabel", entry.target_label)
      .add("tier", entry.tier)
      .text();
}

Result<int64_t> log_merge_blocking(const AppHandle& app, const LogMergeInput& input,
                                   const Clock& clock) {
  return with_db_writer(app, [&](Connection& db) -> Result<int64_t> {
    auto stmt = db.prepare_cached(kInsertSql);
    if (!stmt.ok()) return Error{"log_merge prepare: " + stmt.error()};
    ResetOnExit reset(*stmt);
    const int64_t now = clock_now(clock);
    Statement& s = **stmt;
    VSP_RETURN_IF_ERROR_AT("log_merge exec",
                           s.bind_all(input.source_key, input.target_key, input.target_label,
                                      input.confidence, input.reason, input.tier, now));
    VSP_RETURN_IF_ERROR_AT("log_merge exec", s.run());
    return db.last_insert_rowid();
  });
}

Result<std::vector<MergeLogEntry>> get_merge_log_blocking(const AppHandle& app) {
  VSP_ASSIGN_OR_RETURN(DbGuard db, db_read_lock(app));
  auto stmt = db->prepare_cached(kListSql);
  if (!stmt.ok()) return Error{"get_merge_log prepare: " + stmt.error()};
  ResetOnExit reset(*stmt);
  std::vector<MergeLogEntry> entries;
  // A failure of the first step means the query never started; a failure later only ends the
  // list with what was read.
  for (bool first = true;; first = false) {
    auto row = (*stmt)->step();
    if (!row.ok()) {
      if (first) return Error{"get_merge_log query: " + row.error()};
      break;
    }
    if (!*row) break;
    auto entry = collect_merge_log(**stmt);
    if (entry.ok()) entries.push_back(std::move(entry).value());
  }
  return entries;
}

Status revert_merge_blocking(const AppHandle& app, int64_t merge_id, const Clock& clock) {
  return with_db_writer(app, [&](Connection& db) -> Status {
    // One transaction: a revert that fails part way must not leave the key out of some lists while
    // the entry still reads as in force.
    VSP_ASSIGN_OR_RETURN(WriteTransaction transaction, WriteTransaction::begin(db, "revert_merge"));
    VSP_ASSIGN_OR_RETURN(std::string source_key, select_source_key(db, merge_id));
    VSP_ASSIGN_OR_RETURN(auto holders, find_alias_holders(db, source_key));
    for (const auto& [canonical_key, stored] : holders) {
      std::optional<std::vector<std::string>> aliases = strict_key_list(stored);
      if (!aliases) continue;
      remove_key(*aliases, source_key);
      VSP_RETURN_IF_ERROR(
          update_holder(db, canonical_key, key_list_text(*aliases), clock_now(clock)));
    }
    VSP_RETURN_IF_ERROR(mark_reverted(db, merge_id, clock_now(clock)));
    return transaction.commit();
  });
}

Result<MergeLogEntry> collect_merge_log(const Statement& row) {
  MergeLogEntry entry;
  VSP_ASSIGN_OR_RETURN(entry.id, integer_column(row, 0));
  VSP_ASSIGN_OR_RETURN(entry.source_key, text_column(row, 1));
  VSP_ASSIGN_OR_RETURN(entry.target_key, text_column(row, 2));
  VSP_ASSIGN_OR_RETURN(entry.target_label, text_column(row, 3));
  VSP_ASSIGN_OR_RETURN(entry.confidence, real_column(row, 4));
  VSP_ASSIGN_OR_RETURN(entry.reason, text_column(row, 5));
  VSP_ASSIGN_OR_RETURN(entry.tier, text_column(row, 6));
  VSP_ASSIGN_OR_RETURN(entry.applied_at_ms, integer_column(row, 7));
  return entry;
}

Result<std::pair<std::string, std::string>> collect_alias_holders(const Statement& row) {
  VSP_ASSIGN_OR_RETURN(std::string canonical_key, text_column(row, 0));
  VSP_ASSIGN_OR_RETURN(std::string aliases, text_column(row, 1));
  return std::make_pair(std::move(canonical_key), std::move(aliases));
}

}  // namespace vesperly
