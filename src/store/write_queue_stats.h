// The write-queue writer's statistics, WRITE_QUEUE_STATS: when the last batch was recorded, how
// long it took, how many operations were committed and failed in total, and the last batch's
// depth. Thread-safety: safe from any thread; the writer records, the diagnostics copy. The stats
// mutex is innermost: nothing takes a database lock while holding it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/app_handle.h"

namespace vesperly {

struct WriteQueueStats {
  uint64_t last_flush_at_ms = 0;        // lastFlushAtMs
  uint64_t last_flush_duration_ms = 0;  // lastFlushDurationMs
  uint64_t total_flushed = 0;           // totalFlushed: operations whose batch committed
  uint64_t errors = 0;                  // errors
  uint64_t queue_depth = 0;             // queueDepth
  // Why the writer is holding a batch it could not commit; absent once a commit succeeds.
  std::optional<std::string> failing;
  // Operations the writer gave up on after the runtime's stop had begun.
  uint64_t lost_at_stop = 0;
};

// Adds one cycle: `written` counts only operations of a committed batch.
void record_write_queue_flush(const AppHandle& app, uint64_t written, uint64_t errors,
                              std::chrono::nanoseconds duration, uint64_t depth);

// Records (or, with nothing, clears) the failure the writer is retrying.
void set_write_queue_failure(const AppHandle& app, std::optional<std::string> failing);

// Adds operations given up after the stop began.
void add_write_queue_lost_at_stop(const AppHandle& app, uint64_t operations);

// A copy; all zero when the stats mutex is poisoned.
WriteQueueStats write_queue_stats_snapshot(const AppHandle& app);

// The set-up's part of this unit in the runtime of `app`: the statistics cell.
void install_write_queue_stats_part(const AppHandle& app);

}  // namespace vesperly
