// How the supervisor paces itself: the stability signature of a tick's result (equal texts mean
// the same context) and the wait before the next tick, short while the user moves between
// windows, longer while one context holds, long while idle or private.
// Thread-safety: pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "capture/core/capture_snapshot.h"

namespace vesperly {

inline constexpr int64_t kFailedTickDelayMs = 8'000;
inline constexpr int64_t kMinimumSleepMs = 250;

// "idle" for no snapshot; otherwise the parts of the snapshot that identify its context, joined
// with "::".
std::string tick_stability_signature(const std::optional<CaptureSnapshot>& snapshot);

// The delay after a successful tick, given the already updated count of stable ticks.
int64_t next_tick_delay_ms(const std::optional<CaptureSnapshot>& snapshot, uint64_t stable_ticks);

// The time actually slept for a delay.
inline int64_t tick_sleep_ms(int64_t delay_ms) {
  return delay_ms > kMinimumSleepMs ? delay_ms : kMinimumSleepMs;
}

}  // namespace vesperly
