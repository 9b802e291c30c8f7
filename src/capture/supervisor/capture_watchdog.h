// The capture watchdog: a second long-lived thread that every 30 s restarts the capture
// supervisor when the settings want capture on (tracking enabled, private mode off) but the
// supervisor is stopped or has not finished a tick for more than 120,000 ms. It ends once the
// runtime is shutting down.
// Thread-safety: start_capture_watchdog and capture_watchdog_check from any thread; the check
// holds the capture supervisor lock only to decide and mark the restart, never while it sleeps,
// writes a setting or starts the supervisor.
#pragma once

#include <cstdint>

#include "base/result.h"
#include "platform/app_handle.h"

namespace vesperly {

inline constexpr int64_t kWatchdogPeriodMs = 30'000;
inline constexpr int64_t kWatchdogStaleTickMs = 120'000;

// Starts the watchdog thread unless one runs already in this runtime (watchdog_started). Returns
// whether this call started it; a thread that cannot be started leaves the flag clear.
Result<bool> start_capture_watchdog(const AppHandle& app);

// Whether a watchdog thread is running in this runtime.
bool watchdog_started(const AppHandle& app);

// The thread's body: sleep, end when shutting down, check; returns only at shutdown.
void capture_watchdog_loop(AppHandle app);

// One check: restarts the supervisor when it should run but is stopped or stale. Failures are
// logged through the capture debug log and mark the runtime Degraded.
void capture_watchdog_check(const AppHandle& app);

// The set-up's part of this unit in the runtime of `app`: the watchdog's started flag.
void install_capture_watchdog_part(const AppHandle& app);

}  // namespace vesperly
