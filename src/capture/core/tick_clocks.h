// The tick's memory of time: when the previous tick started, on the wall clock and on the
// monotonic clock (which stands still while the machine sleeps), and until when capture stays
// suppressed after a break. Comparing the two clocks tells a sleep from a stalled process.
// One instance is shared by every tick of an application (the supervisor's and the command's).
// Thread-safety: atomics only; safe from any thread without a lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "store/write_rows.h"

namespace vesperly {

inline constexpr int64_t kBreakAfterMs = 60'001;
inline constexpr int64_t kSleptBelowMonotonicMs = 60'000;
inline constexpr int64_t kPostWakeSuppressionMs = 60'000;

// A break between two ticks and how it is recorded.
struct TickBreak {
  FlushReason flush_reason;  // kSleepBreak or kStaleRecovery
  GapType gap_type;          // kDeviceSleep or kStaleRecovery
};

class TickClocks {
 public:
  // Records this tick's start and answers whether a break separates it from the previous tick.
  // The first tick of a process never sees a break.
  std::optional<TickBreak> start_tick(int64_t now_ms, int64_t monotonic_ms);

  // Suppresses capture until now + 60,000 ms.
  void suppress_after_break(int64_t now_ms);
  bool suppressed_at(int64_t now_ms) const;

 private:
  std::atomic<int64_t> last_tick_wall_ms_{0};
  std::atomic<int64_t> last_tick_monotonic_ms_{0};
  std::atomic<int64_t> post_wake_until_ms_{0};
};

}  // namespace vesperly
