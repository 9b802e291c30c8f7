#include "views/hourly_analytics.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

#include "activity/column_values.h"
#include "activity/saturating_math.h"
#include "store/database.h"
#include "views/subscription_loop.h"

namespace vesperly {
namespace {

constexpr std::string_view kLookupSql =
    "SELECT app_name, local_classification, started_at_ms, duration_minutes\n"
    "         FROM activity_blocks_local WHERE local_block_id = ?1";

uint32_t saturating_increment(uint32_t value) {
  return value == std::numeric_limits<uint32_t>::max() ? value : value + 1;
}

// The local hour (0..23) in which `ms` falls; 0 when it cannot be converted.
int local_hour_of(int64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return 0;
  char digits[8] = {};
  if (std::strftime(digits, sizeof digits, "%H", &local) != 2) return 0;
  const int hour = (digits[0] - '0') * 10 + (digits[1] - '0');
  return hour >= 0 && hour < 24 ? hour : 0;
}

// The block's row; only the first three columns must be readable, the duration is optional.
Result<AnalyticsBlock> lookup_block(Connection& db, const std::string& block_id, double d) {
  VSP_ASSIGN_OR_RETURN(Statement * stmt, db.prepare_cached(kLookupSql));
  ResetOnExit reset(stmt);
  VSP_RETURN_IF_ERROR(stmt->bind_text(1, block_id));
  VSP_ASSIGN_OR_RETURN(bool row, stmt->step());
  if (!row) return Error{"no block with this id"};
  AnalyticsBlock block;
  VSP_ASSIGN_OR_RETURN(block.app_name, optional_text_column(*stmt, 0));
  VSP_ASSIGN_OR_RETURN(block.local_classification, optional_text_column(*stmt, 1));
  VSP_ASSIGN_OR_RETURN(block.started_at_ms, integer_column(*stmt, 2));
  block.duration_minutes = real_column(*stmt, 3).value_or(d);
  return block;
}

}  // namespace

std::shared_ptr<AnalyticsState> analytics_state(const AppHandle& app) {
  return app.managed<AnalyticsState>();
}

bool is_focus_classification(const std::optional<std::string>& classification) {
  return classification && (*classification == "deep_work" || *classification == "focus");
}

double round_to_decimals(double value, int decimals) {
  if (!std::isfinite(value)) return value;
  const double scale = std::pow(10.0, decimals);
  const double scaled = value * scale;
  // Beyond 2^52 a double has no fraction left to round; scaling back would only lose digits.
  if (std::fabs(scaled) >= 4503599627370496.0) return value;
  return std::trunc(scaled + std::copysign(0.49999999999999994, scaled)) / scale;
}

int64_t utc_day_start_ms(int64_t ms) {
  int64_t day = ms / kUtcDayMs;
  if (ms % kUtcDayMs < 0) --day;
  return day * kUtcDayMs;
}

void tally_block(AnalyticsRuntimeState& state, const AnalyticsBlock& block, int64_t now_ms) {
  AnalyticsTallies& t = state.tallies;
  // A block that opens the tallies never anchors them before the current UTC day: anchored on
  // the previous day, the next block would find a later day and start over without it.
  const int64_t anchor = std::max(block.started_at_ms, utc_day_start_ms(now_ms));
  if (t.day_anchor_ms >= 1 && now_ms > 0 && now_ms / kUtcDayMs > t.day_anchor_ms / kUtcDayMs) {
    state = AnalyticsRuntimeState{};
    t.day_anchor_ms = anchor;
  } else if (t.day_anchor_ms == 0) {
    t.day_anchor_ms = anchor;
  }

  const double d = block.duration_minutes;
  t.blocks_seen = saturating_increment(t.blocks_seen);
  t.total_minutes += d;
  if (d > t.longest_block_minutes) t.longest_block_minutes = d;

  const bool focus = is_focus_classification(block.local_classification);
  if (focus) {
    t.focus_minutes += d;
    t.focus_streak_minutes += d;
    state.in_focus_streak = true;
  } else {
    if (state.in_focus_streak && block.app_name) {
      uint32_t& count = t.focus_interrupters[*block.app_name];
      count = saturating_increment(count);
    }
    t.focus_streak_minutes = 0.0;
    state.in_focus_streak = false;
  }

  if (block.app_name) {
    if (!state.last_app.empty() && state.last_app != *block.app_name) {
      t.context_switches = saturating_increment(t.context_switches);
    }
    state.last_app = *block.app_name;
  }

  if (focus) t.focus_minutes_by_hour[local_hour_of(block.started_at_ms)] += d;

  if (block.app_name && state.apps_seen_set.insert(*block.app_name).second) {
    t.apps_seen.push_back(*block.app_name);
  }
}

AnalyticsSummary compute_analytics_summary(const AnalyticsTallies& t, int64_t now_ms) {
  AnalyticsSummary s;
  const double hours =
      t.day_anchor_ms >= 1
          ? static_cast<double>(saturating_sub(now_ms, t.day_anchor_ms)) / 3'600'000.0
          : 1.0;
  size_t peak = 0;
  for (size_t hour = 0; hour < t.focus_minutes_by_hour.size(); ++hour) {
    if (t.focus_minutes_by_hour[hour] >= t.focus_minutes_by_hour[peak]) peak = hour;
  }
  s.peak_focus_hour = static_cast<uint8_t>(peak);
  s.has_peak_focus_hour = t.focus_minutes_by_hour[peak] > 0.0;

  uint32_t top = 0;
  for (const auto& [app, count] : t.focus_interrupters) {
    if (!s.top_focus_interrupter || count > top) {
      s.top_focus_interrupter = app;
      top = count;
    }
  }
  if (t.total_minutes > 0.0) {
    s.focus_ratio = round_to_decimals(t.focus_minutes / t.total_minutes, 3);
    s.fragmentation = round_to_decimals(1.0 - t.longest_block_minutes / t.total_minutes, 3);
  }
  s.computed_at_ms = now_ms;
  if (hours > 0.0) s.switches_per_hour = round_to_decimals(t.context_switches / hours, 2);
  s.apps_seen = t.apps_seen;
  s.focus_streak_minutes = t.focus_streak_minutes;
  s.blocks_seen = t.blocks_seen;
  return s;
}

void analytics_summary(const AppHandle& app, const AnalyticsTallies& tallies,
                       const Clock& clock) {
  AnalyticsSummary summary = compute_analytics_summary(tallies, clock.now_ms());
  auto slot = analytics_state(app)->summary.write("analytics summary write");
  if (slot.ok()) **slot = std::move(summary);
}

AnalyticsSummary analytics_summary_snapshot(const AppHandle& app) {
  auto slot = analytics_state(app)->summary.read("analytics summary read");
  if (!slot.ok()) return AnalyticsSummary{};
  return **slot;
}

void handle_analytics_record(const AppHandle& app, const RuntimeEventRecord& record,
                             const Clock& clock) {
  const auto* flushed = std::get_if<BlockFlushed>(&record.event);
  if (flushed == nullptr) return;
  const double d = flushed->duration_minutes;
  // Without the database the block is not tallied at all.
  (void)with_db_writer(app, [&](Connection& db) -> Status {
    auto looked_up = lookup_block(db, flushed->block_id, d);
    AnalyticsBlock block = looked_up.ok() ? std::move(*looked_up)
                                          : AnalyticsBlock{std::nullopt, std::nullopt,
                                                           clock.now_ms(), d};
    AnalyticsTallies copy;
    {
      auto state = analytics_state(app)->runtime.lock("analytics state");
      if (!state.ok()) return Ok();
      tally_block(**state, block, clock.now_ms());
      copy = (*state)->tallies;
    }
    analytics_summary(app, copy, clock);
    return Ok();
  });
}

void handle_analytics_quiet(const AppHandle& app, const Clock& clock) {
  AnalyticsTallies copy;
  {
    auto state = analytics_state(app)->runtime.lock("analytics state");
    if (!state.ok() || (*state)->tallies.blocks_seen == 0) return;
    copy = (*state)->tallies;
  }
  analytics_summary(app, copy, clock);
}

void run_analytics_runtime(const AppHandle& app, Receiver<RuntimeEventRecord> rx,
                           const std::atomic<bool>& stop, const Clock& clock,
                           std::chrono::milliseconds quiet) {
  drain_subscription(
      rx, stop, quiet,
      [&](const RuntimeEventRecord& record) { handle_analytics_record(app, record, clock); },
      [&] { handle_analytics_quiet(app, clock); });
  std::fprintf(stderr, "[analytics] analytics runtime exiting\n");
}

}  // namespace vesperly
