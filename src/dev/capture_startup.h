// How the developer console brings up capture: the write queue and the runtime start (recovery
// of an interrupted run included, then the capture supervisor) with the layers above them
// connected, as the desktop program's set-up does.
// Thread-safety: call once per process, from the main thread, before any capture runs.
#pragma once

#include "base/result.h"
#include "capture/supervisor/supervisor_state.h"
#include "platform/app_handle.h"

namespace vesperly::dev {

Result<CaptureSupervisorStatus> start_capture(const AppHandle& app);

}  // namespace vesperly::dev
