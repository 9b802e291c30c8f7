#include "dev/capture_startup.h"

#include "app/bridge_wiring.h"
#include "app/capture_wiring.h"
#include "views/runtime_startup.h"
#include "app/write_queue_wiring.h"
#include "capture/supervisor/supervisor_control.h"
#include "store/write_queue.h"

namespace vesperly::dev {

Result<CaptureSupervisorStatus> start_capture(const AppHandle& app) {
  // The hooks go in before anything can fire them.
  install_write_queue_services(app);
  install_capture_services(app);
  install_bridge_services(app);
  VSP_RETURN_IF_ERROR(start_write_queue(app));
  // The program's own start: an open segment left by an interrupted earlier run is recovered
  // before the supervisor starts.
  VSP_RETURN_IF_ERROR(initialize_runtime(app));
  return read_capture_supervisor_status(app);
}

}  // namespace vesperly::dev
