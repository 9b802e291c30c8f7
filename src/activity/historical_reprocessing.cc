#include "activity/historical_reprocessing.h"

#include <sqlite3.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "activity/column_values.h"
#include "activity/saturating_math.h"
#include "base/json_text.h"
#include "capture/meeting/meeting_links.h"
#include "metadata/block_metadata.h"
#include "rules/workflow_classification.h"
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

constexpr double kReprocessOverlayConfidence = 0.8;

// Between two days of a range the writer lock is free for this long. Releasing it alone is not
// enough: a waiter woken by the release needs longer to run than this thread needs to take the
// lock again, so without a pause the write queue would still wait out the whole range.
constexpr std::chrono::milliseconds kBetweenDaysPause{1};

struct StoredBlock {
  std::string id;
  std::string source_type;
  std::optional<std::string> app_name;
  std::optional<std::string> domain;
  std::optional<std::string> title;
  bool is_private = false;
  std::optional<std::string> metadata_json;
  std::optional<std::string> workflow_class;
  std::optional<std::string> meeting_overlay_json;
};

struct PlannedChange {
  std::string id;
  std::string new_class;
  std::optional<std::string> new_overlay;
  bool class_changed = false;
  bool overlay_changed = false;
};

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

Result<StoredBlock> read_stored_block(const Statement& row) {
  StoredBlock b;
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

std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

PlannedChange plan_change(StoredBlock block) {
  // Text that is no JSON object, or not valid UTF-8, counts as no metadata.
  std::optional<BlockMetadata> metadata;
  if (block.metadata_json) {
    if (auto decoded = decode_block_metadata(*block.metadata_json); decoded.ok()) {
      metadata = std::move(decoded).value();
    }
  }
  std::optional<std::string> url;
  std::optional<std::string> browser_url;
  if (metadata) {
    // A "browserUrl" that holds no string still hides "url".
    browser_url = block_metadata_text(*metadata, "browserUrl");
    url = browser_url || find_kept_member(*metadata, "browserUrl") != nullptr
              ? browser_url
              : block_metadata_text(*metadata, "url");
  }

  PlannedChange change;
  change.new_class = std::string(workflow_class_name(
      compute_local_classification(view_of(block.app_name), view_of(block.domain),
                                   block.source_type, view_of(url), block.is_private)));
  const bool meeting = block.source_type == "meeting" ||
                       (block.app_name && is_meeting_app(*block.app_name)) ||
                       (block.domain && is_meeting_domain(*block.domain)) ||
                       (block.title && title_has_meeting_words(*block.title)) ||
                       (metadata && (metadata->meeting.active == true ||
                                     (browser_url && meeting_url_provider(*browser_url))));
  if (meeting) change.new_overlay = reprocess_overlay_text(block.app_name);
  change.class_changed = !block.workflow_class || *block.workflow_class != change.new_class;
  change.overlay_changed = block.meeting_overlay_json != change.new_overlay;
  change.id = std::move(block.id);
  return change;
}

// A lone class between two equal neighbours takes theirs. Walked from the end, so a class just
// set is the right-hand neighbour of the next test: X Y X Y X becomes X X X X X.
int64_t smooth_isolated_changes(std::vector<PlannedChange>& changes) {
  int64_t smoothed = 0;
  if (changes.size() < 3) return smoothed;
  for (size_t i = changes.size() - 1; i >= 2; --i) {
    const std::string& a = changes[i - 2].new_class;
    PlannedChange& b = changes[i - 1];
    const std::string& c = changes[i].new_class;
    if (b.new_class != a && b.new_class != c && a == c) {
      b.new_class = a;
      b.class_changed = true;
      ++smoothed;
    }
  }
  return smoothed;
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

Result<std::vector<PlannedChange>> load_and_plan(Connection& db, int64_t start_ms, int64_t end_ms) {
  auto stmt = db.prepare_cached(kLoadSql);
  if (!stmt.ok()) return Error{"prepare load_blocks: " + stmt.error()};
  ResetOnExit reset(*stmt);
  Status bound = (*stmt)->bind_int64(1, start_ms);
  if (bound.ok()) bound = (*stmt)->bind_int64(2, end_ms);
  if (!bound.ok()) return Error{"query load_blocks: " + bound.error()};
  std::vector<PlannedChange> changes;
  for (;;) {
    auto row = (*stmt)->step();
    if (!row.ok()) return Error{"row: " + row.error()};
    if (!*row) break;
    auto block = read_stored_block(**stmt);
    if (!block.ok()) return Error{"row: " + block.error()};
    changes.push_back(plan_change(std::move(block).value()));
  }
  return changes;
}

Status write_change(Connection& db, const PlannedChange& change, int64_t stamp) {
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

std::string day_text(const CivilDate& date) {
  return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

bool after(const CivilDate& a, const CivilDate& b) {
  return std::tie(a.year, a.month, a.day) > std::tie(b.year, b.month, b.day);
}

int64_t elapsed_since(const Clock& clock, int64_t start) {
  return std::max<int64_t>(0, clock.monotonic_ms() - start);
}

}  // namespace

std::string reprocess_report_text(const ReprocessReport& report) {
  return JsonObjectWriter()
      .add("blocksProcessed", report.blocks_processed)
      .add("workflowClassChanged", report.workflow_class_changed)
      .add("meetingOverlayChanged", report.meeting_overlay_changed)
      .add("reverseSmoothed", report.reverse_smoothed)
      .add("durationMs", report.duration_ms)
      .text();
}

Result<CivilDate> parse_day_text(std::string_view text) {
  auto digits = [&](size_t from, size_t count) -> std::optional<int> {
    int value = 0;
    for (size_t i = from; i < from + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
    return Error{"expected a date written YYYY-MM-DD"};
  }
  auto year = digits(0, 4);
  auto month = digits(5, 2);
  auto day = digits(8, 2);
  if (!year || !month || !day) return Error{"expected a date written YYYY-MM-DD"};
  const CivilDate date{*year, *month, *day};
  // A date the calendar does not have comes back different from its own day count.
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || add_days(date, 0) != date) {
    return Error{"no such calendar date"};
  }
  return date;
}

std::string reprocess_overlay_text(const std::optional<std::string>& app_name) {
  return JsonObjectWriter()
      .add("active", true)
      .add("confidence", kReprocessOverlayConfidence)
      .add("provider", app_name.value_or("unknown"))
      .text();
}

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

  VSP_ASSIGN_OR_RETURN(std::vector<PlannedChange> changes,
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
  for (const PlannedChange& change : changes) {
    if (!change.class_changed && !change.overlay_changed) continue;
    VSP_RETURN_IF_ERROR(write_change(db, change, stamp));
    report.workflow_class_changed += change.class_changed ? 1 : 0;
    report.meeting_overlay_changed += change.overlay_changed ? 1 : 0;
  }
  VSP_RETURN_IF_ERROR(transaction.commit());
  report.duration_ms = elapsed_since(clock, started);
  return report;
}

Result<ReprocessReport> reprocess_day_blocking(const AppHandle& app, std::string_view day,
                                               const Clock& clock) {
  return with_db_writer(app, [&](Connection& db) -> Result<ReprocessReport> {
    return reprocess_local_day(db, day, clock);
  });
}

Result<ReprocessReport> reprocess_range_blocking(const AppHandle& app, std::string_view start_day,
                                                 std::string_view end_day, const Clock& clock) {
  const int64_t started = clock.monotonic_ms();
  auto first = parse_day_text(start_day);
  if (!first.ok()) {
    return Error{fmt::format("invalid start_day '{}': {}", start_day, first.error())};
  }
  auto last = parse_day_text(end_day);
  if (!last.ok()) return Error{fmt::format("invalid end_day '{}': {}", end_day, last.error())};

  ReprocessReport sums;
  if (after(*first, *last)) {
    sums.duration_ms = elapsed_since(clock, started);
    return sums;
  }
  // Only the days from the first to the last stored block start inside the range can change;
  // the others yield zero counts, so a range of centuries holds the writer for two reads.
  CivilDate from = *first;
  CivilDate to = *last;
  Result<bool> stored = with_db_writer(app, [&](Connection& db) -> Result<bool> {
    auto span = db.prepare(
        "SELECT MIN(started_at_ms), MAX(started_at_ms) FROM activity_blocks_local "
        "WHERE started_at_ms >= ?1 AND started_at_ms < ?2");
    if (!span.ok()) return Error{"prepare stored_span: " + span.error()};
    Status bound = span->bind_int64(1, local_midnight(*first).first_instant_ms);
    if (bound.ok())
      bound = span->bind_int64(2, local_midnight(add_days(*last, 1)).first_instant_ms);
    if (!bound.ok()) return Error{"query stored_span: " + bound.error()};
    auto row = span->step();
    if (!row.ok()) return Error{"query stored_span: " + row.error()};
    if (!*row || span->column_is_null(0)) return false;
    const CivilDate earliest = local_date_of(span->column_int64(0));
    const CivilDate latest = local_date_of(span->column_int64(1));
    if (after(earliest, from)) from = earliest;
    if (after(to, latest)) to = latest;
    return true;
  });
  if (!stored.ok()) return Error{std::move(stored).error()};
  if (!*stored) {
    sums.duration_ms = elapsed_since(clock, started);
    return sums;
  }
  for (CivilDate date = from; !after(date, to); date = add_days(date, 1)) {
    if (date != from) std::this_thread::sleep_for(kBetweenDaysPause);
    // The writer lock is taken per day, never for the whole range: each day is its own
    // transaction already, and the write queue (and the flush at quit) gets its turn between
    // days instead of waiting out a long range.
    Result<ReprocessReport> reprocessed = with_db_writer(
        app, [&](Connection& db) { return reprocess_local_day(db, day_text(date), clock); });
    VSP_ASSIGN_OR_RETURN(ReprocessReport day, std::move(reprocessed));
    sums.blocks_processed = saturating_add(sums.blocks_processed, day.blocks_processed);
    sums.workflow_class_changed =
        saturating_add(sums.workflow_class_changed, day.workflow_class_changed);
    sums.meeting_overlay_changed =
        saturating_add(sums.meeting_overlay_changed, day.meeting_overlay_changed);
    sums.reverse_smoothed = saturating_add(sums.reverse_smoothed, day.reverse_smoothed);
  }
  sums.duration_ms = elapsed_since(clock, started);
  return sums;
}

}  // namespace vesperly
