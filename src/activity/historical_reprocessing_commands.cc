// The day and range commands' bodies over the writer lock, the day texts they are given and the
// report they answer with; the day's own reprocessing is historical_reprocessing.cc's.
#include "activity/historical_reprocessing.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <tuple>
#include <utility>

#include "activity/saturating_math.h"
#include "base/json_text.h"
#include "store/database.h"

namespace vesperly {
namespace {

// Between two days of a range the writer lock is free for this long. Releasing it alone is not
// enough: a waiter woken by the release needs longer to run than this thread needs to take the
// lock again, so without a pause the write queue would still wait out the whole range.
constexpr std::chrono::milliseconds kBetweenDaysPause{1};

std::string day_text(const CivilDate& date) {
  return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

bool after(const CivilDate& a, const CivilDate& b) {
  return std::tie(a.year, a.month, a.day) > std::tie(b.year, b.month, b.day);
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

Result<ReprocessReport> reprocess_day_blocking(const AppHandle& app, std::string_view day,
                                               const Clock& clock) {
  return with_db_writer(app, [&](Connection& db) -> Result<ReprocessReport> {
    return reprocess_local_day(db, day, clock);
  });
}

Result<ReprocessReport> reprocess_range_blocking(const AppHandle& app, std::string_view start_day,
                                                 std::string_view end_day, const Clock& clock) {
  const int64_t started = clock.monotonic_ms();
  auto elapsed_ms = [&] { return std::max<int64_t>(0, clock.monotonic_ms() - started); };
  auto first = parse_day_text(start_day);
  if (!first.ok()) {
    return Error{fmt::format("invalid start_day '{}': {}", start_day, first.error())};
  }
  auto last = parse_day_text(end_day);
  if (!last.ok()) return Error{fmt::format("invalid end_day '{}': {}", end_day, last.error())};

  ReprocessReport sums;
  if (after(*first, *last)) {
    sums.duration_ms = elapsed_ms();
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
    sums.duration_ms = elapsed_ms();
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
  sums.duration_ms = elapsed_ms();
  return sums;
}

}  // namespace vesperly
