#include "store/write_queue_stats.h"

#include "base/clock.h"
#include "base/guarded.h"

namespace vesperly {
namespace {

// WRITE_QUEUE_STATS: written by the writer thread only, copied by any reader. Innermost lock.
struct StatsCell {
  Guarded<WriteQueueStats> stats{LockRank::kWriteQueueStats};
};

Guarded<WriteQueueStats>& stats_cell(const AppHandle& app) {
  return app.managed<StatsCell>()->stats;
}

}  // namespace

void record_write_queue_flush(const AppHandle& app, uint64_t written, uint64_t errors,
                              std::chrono::nanoseconds duration, uint64_t depth) {
  const int64_t now = now_ms();
  auto stats = stats_cell(app).lock("write queue stats");
  if (!stats.ok()) return;
  WriteQueueStats& s = **stats;
  s.last_flush_at_ms = now > 0 ? static_cast<uint64_t>(now) : 0;
  s.last_flush_duration_ms =
      duration.count() > 0
          ? static_cast<uint64_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(duration).count())
          : 0;
  s.total_flushed += written;
  s.errors += errors;
  s.queue_depth = depth;
}

void set_write_queue_failure(const AppHandle& app, std::optional<std::string> failing) {
  auto stats = stats_cell(app).lock("write queue stats");
  if (stats.ok()) (*stats)->failing = std::move(failing);
}

void add_write_queue_lost_at_stop(const AppHandle& app, uint64_t operations) {
  auto stats = stats_cell(app).lock("write queue stats");
  if (stats.ok()) (*stats)->lost_at_stop += operations;
}

WriteQueueStats write_queue_stats_snapshot(const AppHandle& app) {
  auto stats = stats_cell(app).lock("write queue stats");
  if (!stats.ok()) return {};
  return **stats;
}

void install_write_queue_stats_part(const AppHandle& app) { app.install_part<StatsCell>(); }

}  // namespace vesperly
