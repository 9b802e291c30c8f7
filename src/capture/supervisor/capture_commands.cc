#include "capture/supervisor/capture_commands.h"

#include "capture/supervisor/supervisor_control.h"
#include "store/database.h"

namespace vesperly {

CapturePausedReason stop_paused_reason(std::string_view reason) {
  return capture_paused_reason_from_text(reason).value_or(CapturePausedReason::Stopped);
}

Result<CaptureSupervisorStatus> get_capture_supervisor_status(const AppHandle& app) {
  VSP_RETURN_IF_ERROR(ensure_db_connections(app));
  return read_capture_supervisor_status(app);
}

Result<CaptureSupervisorStatus> stop_capture_supervisor(
    const AppHandle& app, const std::optional<StopCaptureSupervisorArgs>& args) {
  VSP_RETURN_IF_ERROR(ensure_db_connections(app));
  const std::optional<std::string> given = args ? args->reason : std::nullopt;
  if (!given) return pause_capture_supervisor(app, CapturePausedReason::Stopped, std::nullopt);
  // The interface's text is read here once: a known one becomes its reason, any other is kept.
  return pause_capture_supervisor(app, stop_paused_reason(*given), EndedBy::from_text(*given));
}

}  // namespace vesperly
