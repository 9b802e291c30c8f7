// Starting, stopping and reading the capture supervisor. At most one supervisor thread is
// current: every start and stop raises the generation, and a thread whose generation is no
// longer current ends at its next cycle, so a stop never waits for the thread.
// Thread-safety: safe from any thread. The capture supervisor lock is held only to read or
// change the record, never while a thread starts, the open segment is flushed or the database
// is touched; a stop takes the state, the open segment and the writer one after another.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"
#include "capture/supervisor/supervisor_state.h"
#include "platform/app_handle.h"
#include "store/write_rows.h"

namespace vesperly {

// Starts the supervisor when tracking is enabled and private mode is off (a running one is left
// as it is), otherwise stops it with the matching reason.
Result<CaptureSupervisorStatus> spawn_capture_supervisor(const AppHandle& app);

// Stops the supervisor; with a flush reason the open segment is also closed into a block, the
// boot snapshot refreshed and the write queue given up to 5 s to commit.
Result<CaptureSupervisorStatus> pause_capture_supervisor(
    const AppHandle& app, CapturePausedReason reason, const std::optional<EndedBy>& flush_reason);

// Starts or stops the supervisor according to the capture settings.
Result<CaptureSupervisorStatus> reconcile_capture_supervisor(
    const AppHandle& app, const std::optional<FlushReason>& flush_reason);

Result<CaptureSupervisorStatus> read_capture_supervisor_status(const AppHandle& app);

}  // namespace vesperly
