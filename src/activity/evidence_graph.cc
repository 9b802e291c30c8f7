#include "activity/evidence_graph.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "activity/column_values.h"
#include "activity/key_list.h"
#include "base/json_text.h"
#include "activity/saturating_math.h"
#include "store/database.h"
#include "store/write_transaction.h"

namespace vesperly {
namespace {

constexpr int64_t kMsPerDay = 86'400'000;

constexpr std::string_view kRecordSelectSql =
    "SELECT occurrences, total_minutes, days_seen, sources FROM evidence_graph WHERE "
    "context_key = ?1 AND destination_key = ?2";
constexpr std::string_view kRecordInsertSql =
    "INSERT INTO evidence_graph (context_key, destination_key, occurrences, total_minutes, "
    "first_seen_ms, last_seen_ms, days_seen, sources) VALUES (?1, ?2, 1, ?3, ?4, ?4, ?5, ?6)";
constexpr std::string_view kRecordUpdateSql =
    "UPDATE evidence_graph SET occurrences = ?1, total_minutes = ?2, last_seen_ms = ?3, "
    "days_seen = ?4, sources = ?5 WHERE context_key = ?6 AND destination_key = ?7";
constexpr std::string_view kQuerySql =
    "SELECT context_key, destination_key, occurrences, total_minutes, first_seen_ms, "
    "last_seen_ms, days_seen, sources FROM evidence_graph WHERE context_key = ?1 ORDER BY "
    "occurrences DESC";
constexpr std::string_view kStaleDeleteSql = "DELETE FROM evidence_graph WHERE last_seen_ms < ?1";
constexpr std::string_view kContextCountSql =
    "SELECT COUNT(DISTINCT context_key) FROM evidence_graph";
constexpr std::string_view kOverflowSql =
    "SELECT context_key FROM evidence_graph GROUP BY context_key ORDER BY MAX(last_seen_ms) ASC "
    "LIMIT ?1";
constexpr std::string_view kContextDeleteSql = "DELETE FROM evidence_graph WHERE context_key = ?1";

// The stored counters of one pair. A NULL column reads as the column's default (0, 0.0, an
// empty list): such a row would otherwise fail every later record of the pair for good.
struct StoredCounts {
  int64_t occurrences = 0;
  double total_minutes = 0.0;
  std::vector<std::string> days_seen;
  std::vector<std::string> sources;
};

Result<StoredCounts> read_stored_counts(const Statement& row) {
  StoredCounts counts;
  VSP_ASSIGN_OR_RETURN(std::optional<int64_t> occurrences, optional_integer_column(row, 0));
  VSP_ASSIGN_OR_RETURN(std::optional<double> total, optional_real_column(row, 1));
  VSP_ASSIGN_OR_RETURN(std::optional<std::string> days, optional_text_column(row, 2));
  VSP_ASSIGN_OR_RETURN(std::optional<std::string> sources, optional_text_column(row, 3));
  counts.occurrences = occurrences.value_or(0);
  counts.total_minutes = total.value_or(0.0);
  if (days) counts.days_seen = parse_key_list(*days);
  if (sources) counts.sources = parse_key_list(*sources);
  return counts;
}

Status bind_all(std::initializer_list<Status> binds) {
  for (const auto& status : binds) {
    if (!status.ok()) return status;
  }
  return Ok();
}

// Runs one delete and adds the rows it removed to `deleted`.
Status run_delete(Connection& db, Statement& stmt, int64_t& deleted) {
  VSP_RETURN_IF_ERROR(stmt.run());
  deleted = saturating_add(deleted, db.changes());
  return Ok();
}

}  // namespace

std::string utc_date_text(int64_t ms) {
  // The date part of the UTC timestamp; a reading before the epoch counts as the epoch, as
  // now_ms gives it.
  const std::string stamp = now_iso8601_utc(static_cast<uint64_t>(std::max<int64_t>(ms, 0)));
  return stamp.substr(0, stamp.find('T'));
}

std::string evidence_edge_text(const EvidenceEdge& edge) {
  return JsonObjectWriter()
      .add("contextKey", edge.context_key)
      .add("daysSeen", edge.days_seen)
      .add("destinationKey", edge.destination_key)
      .add("firstSeenMs", edge.first_seen_ms)
      .add("lastSeenMs", edge.last_seen_ms)
      .add("occurrences", edge.occurrences)
      .add("sources", edge.sources)
      .add_number("totalMinutes", edge.total_minutes)
      .text();
}

Status record_evidence_blocking(const AppHandle& app, std::string_view context_key,
                                std::string_view destination_key, double minutes,
                                std::string_view source, const Clock& clock) {
  return with_db_writer(app, [&](Connection& db) -> Status {
    const int64_t now = clock.now_ms();
    const std::string today = utc_date_text(clock.now_ms());

    std::optional<StoredCounts> stored;
    {
      auto select = db.prepare_cached(kRecordSelectSql);
      if (!select.ok()) return Error{"record_evidence select prepare: " + select.error()};
      ResetOnExit reset(*select);
      Statement& stmt = **select;
      auto bound = bind_all({stmt.bind_text(1, context_key), stmt.bind_text(2, destination_key)});
      if (!bound.ok()) return Error{"record_evidence select: " + bound.error()};
      auto row = stmt.step();
      if (!row.ok()) return Error{"record_evidence select: " + row.error()};
      if (*row) {
        auto counts = read_stored_counts(stmt);
        if (!counts.ok()) return Error{"record_evidence select: " + counts.error()};
        stored = std::move(counts).value();
      }
    }

    if (!stored) {
      auto insert = db.prepare_cached(kRecordInsertSql);
      if (!insert.ok()) return Error{"record_evidence insert prepare: " + insert.error()};
      ResetOnExit reset(*insert);
      Statement& stmt = **insert;
      auto ran = bind_all({stmt.bind_text(1, context_key), stmt.bind_text(2, destination_key),
                           stmt.bind_double(3, minutes), stmt.bind_int64(4, now),
                           stmt.bind_text(5, key_list_text({today})),
                           stmt.bind_text(6, key_list_text({std::string(source)}))});
      if (ran.ok()) ran = stmt.run();
      if (!ran.ok()) return Error{"record_evidence insert: " + ran.error()};
      return Ok();
    }

    append_unique_key(stored->days_seen, today);
    append_unique_key(stored->sources, source);
    auto update = db.prepare_cached(kRecordUpdateSql);
    if (!update.ok()) return Error{"record_evidence update prepare: " + update.error()};
    ResetOnExit reset(*update);
    Statement& stmt = **update;
    auto ran =
        bind_all({stmt.bind_int64(1, saturating_add(stored->occurrences, 1)),
                  stmt.bind_double(2, stored->total_minutes + minutes), stmt.bind_int64(3, now),
                  stmt.bind_text(4, key_list_text(stored->days_seen)),
                  stmt.bind_text(5, key_list_text(stored->sources)), stmt.bind_text(6, context_key),
                  stmt.bind_text(7, destination_key)});
    if (ran.ok()) ran = stmt.run();
    if (!ran.ok()) return Error{"record_evidence update: " + ran.error()};
    return Ok();
  });
}

Result<std::vector<EvidenceEdge>> query_evidence_blocking(const AppHandle& app,
                                                          std::string_view context_key) {
  VSP_ASSIGN_OR_RETURN(DbGuard db, db_read_lock(app));
  auto query = db->prepare_cached(kQuerySql);
  if (!query.ok()) return Error{"query_evidence prepare: " + query.error()};
  ResetOnExit reset(*query);
  Statement& stmt = **query;
  auto bound = stmt.bind_text(1, context_key);
  if (!bound.ok()) return Error{"query_evidence query: " + bound.error()};
  std::vector<EvidenceEdge> edges;
  for (;;) {
    auto row = stmt.step();
    if (!row.ok() || !*row) break;
    auto edge = collect_evidence_edges(stmt);
    if (edge.ok()) edges.push_back(std::move(edge).value());
  }
  return edges;
}

Result<int64_t> prune_evidence(const AppHandle& app, std::optional<int64_t> stale_days,
                               std::optional<int64_t> max_contexts, const Clock& clock) {
  return with_db_writer(app, [&](Connection& db) -> Result<int64_t> {
    const int64_t days = stale_days.value_or(kDefaultEvidenceStaleDays);
    const int64_t limit = max_contexts.value_or(kDefaultEvidenceMaxContexts);
    const int64_t cutoff = saturating_sub(clock.now_ms(), saturating_mul(days, kMsPerDay));
    VSP_ASSIGN_OR_RETURN(WriteTransaction transaction,
                         WriteTransaction::begin(db, "prune_evidence"));

    int64_t deleted = 0;
    {
      auto stale = db.prepare_cached(kStaleDeleteSql);
      if (!stale.ok()) return Error{"prune_evidence stale prepare: " + stale.error()};
      ResetOnExit reset(*stale);
      auto ran = (*stale)->bind_int64(1, cutoff);
      if (ran.ok()) ran = run_delete(db, **stale, deleted);
      if (!ran.ok()) return Error{"prune_evidence stale: " + ran.error()};
    }

    int64_t contexts = 0;
    if (auto count = db.prepare_cached(kContextCountSql); count.ok()) {
      ResetOnExit reset(*count);
      auto row = (*count)->step();
      if (row.ok() && *row) contexts = integer_column(**count, 0).value_or(0);
    }

    if (contexts > limit) {
      std::vector<std::string> keys;
      {
        auto overflow = db.prepare_cached(kOverflowSql);
        if (!overflow.ok()) return Error{"prune_evidence overflow prepare: " + overflow.error()};
        ResetOnExit reset(*overflow);
        auto bound = (*overflow)->bind_int64(1, saturating_sub(contexts, limit));
        if (!bound.ok()) return Error{"prune_evidence overflow query: " + bound.error()};
        for (;;) {
          auto row = (*overflow)->step();
          if (!row.ok() || !*row) break;
          auto key = collect_context_keys(**overflow);
          if (key.ok()) keys.push_back(std::move(key).value());
        }
      }
      for (const auto& key : keys) {
        auto remove = db.prepare_cached(kContextDeleteSql);
        if (!remove.ok()) return Error{"prune_evidence delete_ctx prepare: " + remove.error()};
        ResetOnExit reset(*remove);
        auto ran = (*remove)->bind_text(1, key);
        if (ran.ok()) ran = run_delete(db, **remove, deleted);
        if (!ran.ok()) return Error{"prune_evidence delete_ctx: " + ran.error()};
      }
    }

    VSP_RETURN_IF_ERROR(transaction.commit());
    return deleted;
  });
}

Result<EvidenceEdge> collect_evidence_edges(const Statement& row) {
  EvidenceEdge edge;
  VSP_ASSIGN_OR_RETURN(edge.context_key, text_column(row, 0));
  VSP_ASSIGN_OR_RETURN(edge.destination_key, text_column(row, 1));
  VSP_ASSIGN_OR_RETURN(std::optional<int64_t> occurrences, optional_integer_column(row, 2));
  VSP_ASSIGN_OR_RETURN(std::optional<double> total, optional_real_column(row, 3));
  VSP_ASSIGN_OR_RETURN(edge.first_seen_ms, integer_column(row, 4));
  VSP_ASSIGN_OR_RETURN(edge.last_seen_ms, integer_column(row, 5));
  VSP_ASSIGN_OR_RETURN(std::optional<std::string> days, optional_text_column(row, 6));
  VSP_ASSIGN_OR_RETURN(std::optional<std::string> sources, optional_text_column(row, 7));
  // NULL counters read as their column defaults, as the record of the pair reads them.
  edge.occurrences = occurrences.value_or(0);
  edge.total_minutes = total.value_or(0.0);
  if (days) edge.days_seen = parse_key_list(*days);
  if (sources) edge.sources = parse_key_list(*sources);
  return edge;
}

Result<std::string> collect_context_keys(const Statement& row) { return text_column(row, 0); }

}  // namespace vesperly
