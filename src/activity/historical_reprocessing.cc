// One local day's reprocessing on the writer connection: the stored blocks read, planned again
// (reprocess_plan.cc), the changes and the day's stamp committed together; the commands over the
// writer lock are historical_reprocessing_commands.cc's.
#include "activity/historical_reprocessing.h"

#include <sqlite3.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "activity/column_values.h"
#include "activity/reprocess_plan.h"
#include "store/database.h"

namespace vesperly {
namespace {

constexpr std::string_view kLoadSql =
    "SELECT local_block_id, started_at_ms, duration_minutes, source_type,\n"
    "                    app_name, domain, title, is_private, metadata_json,\n"
    "                    workflow_class, meeting_overlay_json\n"
    "             FROM activity_blocks_local\n"
    "             WHERE started_at_ms >= ?1 AND started_at_ms < ?2\n"
    "             ORDER BY started_at_ms ASC";
constexpr std::string_view kUpdateSql =
    "UPDATE activity_blocks_local\n"
    "             SET workflow_class = ?1,\n"
    "                 workflow_classifier_version = 1,\n"
    "                 meeting_overlay_json = ?2,\n"
    "                 meeting_overlay_version = 1,\n"
    "                 reprocessed_at_ms = ?3\n"
    "             WHERE local_block_id = ?4";
// The day's rows are the rows the load read (the writer lock is held from the load to the
// commit), so one statement over the same bounds stamps every block the day holds. Changed blocks
// are written again with the same stamp by their own update.
constexpr std::string_view kStampDaySql =
    "UPDATE activity_blocks_local SET reprocessed_at_ms = ?1\n"
    "             WHERE started_at_ms >= ?2 AND started_at_ms < ?3";

// An optional column that holds no text (NULL, or a value of another storage class) is absent;
// its bytes are taken as stored, and the classification helpers cope with invalid UTF-8.
std::optional<std::string> text_or_absent(const Statement& row, int index) {
  if (row.column_type(index) != SQLITE_TEXT) return std::nullopt;
  return row.column_text(index);
}

Result<std::string> required_text(const Statement& row, int index) {
  if (row.column_type(index) != SQLITE_TEXT) return text_column(row, index);
  return row.column_text(index);
}

Result<ReprocessStoredBlock> read_stored_block(const Statement& row) {
  ReprocessStoredBlock b;
  VSP_ASSIGN_OR_RETURN(b.id, required_text(row, 0));
  VSP_RETURN_IF_ERROR(integer_column(row, 1));
  VSP_RETURN_IF_ERROR(integer_column(row, 2));
  VSP_ASSIGN_OR_RETURN(b.source_type, required_text(row, 3));
  b.app_name = text_or_absent(row, 4);
  b.domain = text_or_absent(row, 5);
  b.title = text_or_absent(row, 6);
  VSP_ASSIGN_OR_RETURN(int64_t is_private, integer_column(row, 7));
  b.is_private = is_private == 1;
  b.metadata_json = text_or_absent(row, 8);
  b.workflow_class = text_or_absent(row, 9);
  b.meeting_overlay_json = text_or_absent(row, 10);
  return b;
}

// "BEGIN DEFERRED": the database is locked for writing only from the day's first update on.
class DayTransaction {
 public:
  static Result<DayTransaction> begin(Connection& db) {
    auto begun = db.exec("BEGIN DEFERRED");
    if (!begun.ok()) return Error{"begin tx: " + begun.error()};
    return DayTransaction(&db);
  }
  DayTransaction(DayTransaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  DayTransaction& operator=(DayTransaction&&) = delete;
  ~DayTransaction() { rollback(); }

  Status commit() {
    auto committed = db_->exec("COMMIT");
    if (!committed.ok()) {
      rollback();
      return Error{"commit: " + committed.error()};
    }
    db_ = nullptr;
    return Ok();
  }

 private:
  explicit DayTransaction(Connection* db) : db_(db) {}
  void rollback() {
    if (db_ == nullptr) return;
    if (sqlite3_get_autocommit(db_->raw()) == 0) (void)db_->exec("ROLLBACK");
    db_ = nullptr;
  }
  Connection* db_;
};

Result<std::vector<ReprocessChange>> load_and_plan(Connection& db, int64_t start_ms,
                                                   int64_t end_ms) {
  auto stmt = db.prepare_cached(kLoadSql);
  if (!stmt.ok()) return Error{"prepare load_blocks: " + stmt.error()};
  ResetOnExit reset(*stmt);
  Status bound = (*stmt)->bind_int64(1, start_ms);
  if (bound.ok()) bound = (*stmt)->bind_int64(2, end_ms);
  if (!bound.ok()) return Error{"query load_blocks: " + bound.error()};
  std::vector<ReprocessChange> changes;
  for (;;) {
    auto row = (*stmt)->step();
    if (!row.ok()) return Error{"row: " + row.error()};
    if (!*row) break;
    auto block = read_stored_block(**stmt);
    if (!block.ok()) return Error{"row: " + block.error()};
    changes.push_back(plan_reprocess_change(std::move(block).value()));
  }
  return changes;
}

Status write_change(Connection& db, const ReprocessChange& change, int64_t stamp) {
  VSP_ASSIGN_OR_RETURN_AT("prepare update", Statement * s, db.prepare_cached(kUpdateSql));
  ResetOnExit reset(s);
  const std::string step = fmt::format("update block {}", change.id);
  VSP_RETURN_IF_ERROR_AT(step, s->bind_all(change.new_class, change.new_overlay, stamp, change.id));
  VSP_RETURN_IF_ERROR_AT(step, s->run());
  return Ok();
}

Status stamp_day(Connection& db, int64_t start_ms, int64_t end_ms, int64_t stamp) {
  VSP_ASSIGN_OR_RETURN_AT("stamp reprocessed", Statement * s, db.prepare_cached(kStampDaySql));
  ResetOnExit reset(s);
  VSP_RETURN_IF_ERROR_AT("stamp reprocessed", s->bind_all(stamp, start_ms, end_ms));
  VSP_RETURN_IF_ERROR_AT("stamp reprocessed", s->run());
  return Ok();
}

int64_t elapsed_since(const Clock& clock, int64_t start) {
  return std::max<int64_t>(0, clock.monotonic_ms() - start);
}

}  // namespace

Result<ReprocessReport> reprocess_local_day(Connection& db, std::string_view day,
                                            const Clock& clock) {
  const int64_t started = clock.monotonic_ms();
  auto date = parse_day_text(day);
  if (!date.ok()) return Error{fmt::format("invalid day '{}': {}", day, date.error())};
  const LocalMidnight start = local_midnight(*date);
  const LocalMidnight next = local_midnight(add_days(*date, 1));
  if (start.kind != MidnightKind::kOnce || next.kind != MidnightKind::kOnce) {
    return Error{"tz error"};
  }

  VSP_ASSIGN_OR_RETURN(std::vector<ReprocessChange> changes,
                       load_and_plan(db, start.first_instant_ms, next.first_instant_ms));
  ReprocessReport report;
  report.blocks_processed = static_cast<int64_t>(changes.size());
  if (changes.empty()) {
    report.duration_ms = elapsed_since(clock, started);
    return report;
  }
  report.reverse_smoothed = smooth_isolated_changes(changes);

  VSP_ASSIGN_OR_RETURN(DayTransaction transaction, DayTransaction::begin(db));
  const int64_t stamp = std::max<int64_t>(0, clock.now_ms());
  const bool any_unchanged = std::any_of(changes.begin(), changes.end(), [](const auto& c) {
    return !c.class_changed && !c.overlay_changed;
  });
  if (any_unchanged) {
    VSP_RETURN_IF_ERROR(stamp_day(db, start.first_instant_ms, next.first_instant_ms, stamp));
  }
  for (const ReprocessChange& change : changes) {
    if (!change.class_changed && !change.overlay_changed) continue;
    VSP_RETURN_IF_ERROR(write_change(db, change, stamp));
    report.workflow_class_changed += change.class_changed ? 1 : 0;
    report.meeting_overlay_changed += change.overlay_changed ? 1 : 0;
  }
  VSP_RETURN_IF_ERROR(transaction.commit());
  report.duration_ms = elapsed_since(clock, started);
  return report;
}

}  // namespace vesperly
