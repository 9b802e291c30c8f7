#include "shell/run_events.h"

#include <cstdio>

#include "bridge/extension_drain.h"
#include "bridge_server/bridge_server.h"
#include "shell/shell_context.h"
#include "shell/shell_state.h"
#include "store/write_queue.h"
#include "views/runtime_startup.h"

namespace vesperly {
namespace {

// Raises the one shared stop flag (also when set-up registered it but no thread was started),
// then joins the bridge thread, which notices the flag within its poll interval.
void stop_bridge(const AppHandle& app) {
  if (auto control = app.find<BridgeControlState>()) request_bridge_stop(*control);
  stop_extension_bridge(app);
}

}  // namespace

void finish_pending_work(const AppHandle& app) {
  // The bridge stops taking blocks before the buffer is drained: every block it answered
  // "accepted" reaches the write queue ahead of the flush below, none after it.
  stop_bridge(app);
  drain_extension_blocks(app);
  if (!flush_write_queue(app)) {
    std::fprintf(stderr, "[quit] the write queue did not drain within %lld s\n",
                 static_cast<long long>(kFlushWaitLimit.count()));
  }
}

void run_quit_sequence(const AppHandle& app) {
  // The rest of the sequence still runs: the queue is flushed and the bridge stopped either way.
  if (Status exited = app_exit(app); !exited.ok()) {
    std::fprintf(stderr, "[quit] %s\n", exited.error().c_str());
  }
  finish_pending_work(app);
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

void prepare_restart(const AppHandle& app) { finish_pending_work(app); }

}  // namespace vesperly
