#include "dev/capture_startup.h"

#include "capture/supervisor_control.h"
#include "store/write_queue.h"
#include "views/capture_wiring.h"
#include "views/write_queue_wiring.h"

namespace vesperly::dev {

Result<CaptureSupervisorStatus> start_capture(const AppHandle& app) {
  // The hooks go in before anything can fire them.
  install_write_queue_services();
  install_capture_services();
  VSP_RETURN_IF_ERROR(start_write_queue(app));
  return spawn_capture_supervisor(app);
}

}  // namespace vesperly::dev
