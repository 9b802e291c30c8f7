// The hourly analytics behind the diagnostics: tallies of the blocks since the first block of the
// current UTC day and the summary derived from them (focus ratio, fragmentation, switches per
// hour, top interrupter, peak focus hour), both on the app handle's managed AnalyticsState.
// Thread-safety: any thread. db_write_lock, then the tallies' mutex (released before the summary's
// write lock); the summary is read under its read lock for one copy.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/app_handle.h"
#include "base/channel.h"
#include "base/clock.h"
#include "base/guarded.h"
#include "events/runtime_events.h"

namespace vesperly {

inline constexpr std::chrono::milliseconds kAnalyticsQuietWait{10'000};
inline constexpr int64_t kUtcDayMs = 86'400'000;

// What the tallies keep and the summary is computed from.
struct AnalyticsTallies {
  std::vector<std::string> apps_seen;  // in order of first appearance
  std::map<std::string, uint32_t> focus_interrupters;
  double total_minutes = 0.0;
  double focus_minutes = 0.0;
  double longest_block_minutes = 0.0;
  double focus_streak_minutes = 0.0;
  std::array<double, 24> focus_minutes_by_hour{};
  int64_t day_anchor_ms = 0;  // 0 before any block
  uint32_t context_switches = 0;
  uint32_t blocks_seen = 0;

  bool operator==(const AnalyticsTallies&) const = default;
};

// AnalyticsRuntimeState.
struct AnalyticsRuntimeState {
  AnalyticsTallies tallies;
  std::string last_app;
  std::set<std::string> apps_seen_set;
  bool in_focus_streak = false;
};

struct AnalyticsSummary {
  std::vector<std::string> apps_seen;
  std::optional<std::string> top_focus_interrupter;
  double focus_streak_minutes = 0.0;
  double switches_per_hour = 0.0;
  double fragmentation = 0.0;
  double focus_ratio = 0.0;
  int64_t computed_at_ms = 0;
  uint32_t blocks_seen = 0;
  bool has_peak_focus_hour = false;
  uint8_t peak_focus_hour = 0;

  bool operator==(const AnalyticsSummary&) const = default;
};

// One block as the tallies see it.
struct AnalyticsBlock {
  std::optional<std::string> app_name;
  std::optional<std::string> local_classification;
  int64_t started_at_ms = 0;
  double duration_minutes = 0.0;
};

// Managed on the app handle (app.managed<AnalyticsState>()).
struct AnalyticsState {
  Guarded<AnalyticsRuntimeState> runtime{LockRank::kAnalyticsRuntime};
  GuardedRw<AnalyticsSummary> summary{LockRank::kAnalyticsSummary};
};

std::shared_ptr<AnalyticsState> analytics_state(const AppHandle& app);

// "deep_work" or "focus", exactly.
bool is_focus_classification(const std::optional<std::string>& classification);

// Halves away from zero; a value too large to carry decimals is returned as it is.
double round_to_decimals(double value, int decimals);

// The first instant of the UTC day of `ms`.
int64_t utc_day_start_ms(int64_t ms);

// Adds one block at wall-clock time `now_ms`, starting fresh tallies on a later UTC day.
void tally_block(AnalyticsRuntimeState& state, const AnalyticsBlock& block, int64_t now_ms);

AnalyticsSummary compute_analytics_summary(const AnalyticsTallies& tallies, int64_t now_ms);

// Computes the summary from `tallies` and stores it.
void analytics_summary(const AppHandle& app, const AnalyticsTallies& tallies,
                       const Clock& clock = system_clock());

// A copy under the read lock; the initial summary when the lock is poisoned.
AnalyticsSummary analytics_summary_snapshot(const AppHandle& app);

// One record: a block_flushed is looked up and tallied (a block that cannot be read counts as a
// block of the record's duration, without application or classification, started now).
void handle_analytics_record(const AppHandle& app, const RuntimeEventRecord& record,
                             const Clock& clock = system_clock());
// A quiet spell: the summary is recomputed once any block has been tallied.
void handle_analytics_quiet(const AppHandle& app, const Clock& clock = system_clock());

// Runs until the subscription is disconnected or `stop` is raised; prints
// "[analytics] analytics runtime exiting" when it ends.
void run_analytics_runtime(const AppHandle& app, Receiver<RuntimeEventRecord> rx,
                           const std::atomic<bool>& stop, const Clock& clock = system_clock(),
                           std::chrono::milliseconds quiet = kAnalyticsQuietWait);

}  // namespace vesperly
