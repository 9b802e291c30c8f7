#include "capture/core/tick_clocks.h"

namespace vesperly {

std::optional<TickBreak> TickClocks::start_tick(int64_t now_ms, int64_t monotonic_ms) {
  const int64_t prev_wall = last_tick_wall_ms_.exchange(now_ms);
  const int64_t prev_mono = last_tick_monotonic_ms_.exchange(monotonic_ms);
  if (prev_wall <= 0 || now_ms - prev_wall < kBreakAfterMs) return std::nullopt;
  // The wall clock moved on a minute. When the monotonic clock moved as far, the machine was
  // awake and this process simply did not tick; otherwise the machine slept.
  if (prev_mono <= 0 || monotonic_ms - prev_mono >= kSleptBelowMonotonicMs) {
    return TickBreak{FlushReason::kStaleRecovery, GapType::kStaleRecovery};
  }
  return TickBreak{FlushReason::kSleepBreak, GapType::kDeviceSleep};
}

void TickClocks::suppress_after_break(int64_t now_ms) {
  post_wake_until_ms_.store(now_ms + kPostWakeSuppressionMs);
}

bool TickClocks::suppressed_at(int64_t now_ms) const {
  const int64_t until = post_wake_until_ms_.load();
  return until > 0 && now_ms < until;
}

}  // namespace vesperly
