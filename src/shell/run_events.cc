#include "shell/run_events.h"

#include "shell/shell_context.h"
#include "shell/shell_state.h"
#include "store/write_queue.h"
#include "views/runtime_startup.h"

namespace vesperly {
namespace {

void stop_bridge(const AppHandle& app) {
  if (auto control = app.find<BridgeControlState>()) raise_bridge_stop(*control);
}

}  // namespace

void run_quit_sequence(const AppHandle& app) {
  (void)app_exit(app);
  flush_write_queue();
  stop_bridge(app);
}

void tray_quit(const AppHandle& app) {
  if (auto flags = app.find<AppRuntimeFlags>()) flags->quitting.exchange(true);
  run_quit_sequence(app);
  auto platform = shell_platform(app);
  if (platform && platform->request_exit(0).ok()) return;
  if (platform) platform->exit_process(0);
}

bool handle_run_event(const AppHandle& app, const ExitRequest& request) {
  auto flags = app.find<AppRuntimeFlags>();
  if (flags && flags->quitting.load()) {
    run_quit_sequence(app);
    return true;
  }
  return request.code && *request.code == kRestartExitCode;
}

void prepare_restart(const AppHandle& app) {
  flush_write_queue();
  stop_bridge(app);
}

}  // namespace vesperly
