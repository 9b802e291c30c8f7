#include "capture/supervisor/capture_commands.h"

#include "capture/supervisor/supervisor_control.h"
#include "store/database.h"

namespace vesperly {

CapturePausedReason stop_paused_reason(std::string_view reason) {
  if (reason == "error") return CapturePausedReason::Error;
  if (reason == "tracking_disabled") return CapturePausedReason::TrackingDisabled;
  if (reason == "private_mode") return CapturePausedReason::PrivateMode;
  return CapturePausedReason::Stopped;
}

Result<CaptureSupervisorStatus> get_capture_supervisor_status(const AppHandle& app) {
  VSP_RETURN_IF_ERROR(ensure_db_connections(app));
  return read_capture_supervisor_status(app);
}

Result<CaptureSupervisorStatus> stop_capture_supervisor(
    const AppHandle& app, const std::optional<StopCaptureSupervisorArgs>& args) {
  VSP_RETURN_IF_ERROR(ensure_db_connections(app));
  const std::optional<std::string> given = args ? args->reason : std::nullopt;
  return pause_capture_supervisor(app, stop_paused_reason(given.value_or("stopped")), given);
}

}  // namespace vesperly
