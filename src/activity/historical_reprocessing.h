// Historical reprocessing: recomputes the workflow class and the meeting overlay of the stored
// blocks of one local day, or of each day of an inclusive range, after the classification rules
// changed. Isolated class changes within a day are smoothed; each day's writes, and the stamp of
// every block read, are committed together in one transaction.
// Thread-safety: reprocess_local_day runs on the writer connection its caller holds
// (db_write_lock); the day body holds that lock for its call, the range body takes and releases
// it around each day so the write queue is never kept out for a whole range.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/local_day.h"
#include "base/result.h"
#include "platform/app_handle.h"
#include "store/sqlite.h"

namespace vesperly {

struct ReprocessReport {
  int64_t blocks_processed = 0;
  int64_t workflow_class_changed = 0;
  int64_t meeting_overlay_changed = 0;
  int64_t reverse_smoothed = 0;
  int64_t duration_ms = 0;  // monotonic, whole milliseconds

  bool operator==(const ReprocessReport&) const = default;
};

// The reply text: the five members in declared order.
std::string reprocess_report_text(const ReprocessReport& report);

// A calendar date written "%Y-%m-%d" (four-digit year, two-digit month and day); the error is
// the reason the text is not one.
Result<CivilDate> parse_day_text(std::string_view text);

// One local day, from its midnight to the next; a day whose midnight the clocks skip or repeat
// fails with "tz error". The caller holds db_write_lock on `db`.
Result<ReprocessReport> reprocess_local_day(Connection& db, std::string_view day,
                                            const Clock& clock = system_clock());

// The day command's body: takes db_write_lock for the call.
Result<ReprocessReport> reprocess_day_blocking(const AppHandle& app, std::string_view day,
                                               const Clock& clock = system_clock());

// The range command's body: every date from start to end inclusive (none when start is after
// end), the counts summed; the first failing day ends the call with its error, earlier days
// staying committed. Both texts are checked before any day runs.
Result<ReprocessReport> reprocess_range_blocking(const AppHandle& app, std::string_view start_day,
                                                 std::string_view end_day,
                                                 const Clock& clock = system_clock());

}  // namespace vesperly
