// One capture tick: one observation of the machine. It first decides whether an observation may
// be taken at all (a sleep or stall since the previous tick, the minute after one, a closed lid,
// a sleeping display or a locked screen, a deeply idle user, tracking switched off), closing the
// open segment where the gate says so; then samples the windows (or, for an idle user, records a
// placeholder), detects meetings, chooses the primary window, applies the exclusion and
// phantom-alternation gates and updates the open segment.
// Thread-safety: the supervisor and the capture_activity_tick command may tick at the same time;
// the tick's shared records (clocks, device cache, visible contexts, phantom state, the open
// segment) each guard themselves and are never locked two at a time.
#pragma once

#include <string>

#include "base/result.h"
#include "capture/core/capture_environment.h"
#include "platform/app_handle.h"

namespace vesperly {

inline constexpr int64_t kDeepIdleSeconds = 299;
inline constexpr int64_t kActiveBelowIdleSeconds = 90;

// The primary snapshot, none for a gated tick or a pass without windows, or an error text.
CaptureTickResult run_capture_tick(const AppHandle& app);

// The body of the capture_activity_tick command: the tick's snapshot as its JSON text, "null"
// when the tick yields none.
Result<std::string> capture_activity_tick(const AppHandle& app);

}  // namespace vesperly
