// The bodies of the invoke commands that read and stop the capture supervisor.
// Thread-safety: from any thread (a blocking-pool worker); the supervisor operations take their
// own locks.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"
#include "capture/supervisor/supervisor_state.h"
#include "platform/app_handle.h"

namespace vesperly {

struct StopCaptureSupervisorArgs {
  std::optional<std::string> reason;
};

// The paused reason a stop reason text gives: "error", "tracking_disabled" and "private_mode"
// their own (exact, case-sensitive), anything else Stopped.
CapturePausedReason stop_paused_reason(std::string_view reason);

// The supervisor status once the database connections exist.
Result<CaptureSupervisorStatus> get_capture_supervisor_status(const AppHandle& app);

// Stops the supervisor. A given reason (whatever its text) also closes the open segment with that
// text as its flush reason; without one the segment stays open.
Result<CaptureSupervisorStatus> stop_capture_supervisor(
    const AppHandle& app, const std::optional<StopCaptureSupervisorArgs>& args);

}  // namespace vesperly
