#include "dev/capture_startup.h"

#include "app/setup.h"
#include "capture/supervisor/supervisor_control.h"

namespace vesperly::dev {

Result<CaptureSupervisorStatus> start_capture(const AppHandle& app) {
  // The program's own start (an open segment left by an interrupted earlier run is recovered
  // before the supervisor starts), without the views, the bridge or a shell.
  const ProgramParts parts{.capture = true, .views = false, .bridge = false, .shell = false};
  VSP_RETURN_IF_ERROR(assemble_program(app, parts));
  return read_capture_supervisor_status(app);
}

}  // namespace vesperly::dev
