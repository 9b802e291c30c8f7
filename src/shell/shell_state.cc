#include "shell/shell_state.h"

namespace vesperly {

TrayState default_tray_state() {
  return TrayState{"running", "Tracking Active \u00b7 Sync Idle", kPauseTrackingLabel};
}

TrayState snapshot_tray_state(const AppHandle& app) {
  auto shared = app.find<SharedTrayState>();
  if (!shared) return default_tray_state();
  auto locked = shared->state.lock("snapshot_tray_state");
  if (!locked.ok()) return default_tray_state();
  return **locked;
}

void write_tray_state(const AppHandle& app, const TrayState& state) {
  auto shared = app.find<SharedTrayState>();
  if (!shared) return;
  auto locked = shared->state.lock("write_tray_state");
  if (!locked.ok()) return;
  **locked = state;
}

void record_agent_window_shown(const AppHandle& app) {
  auto state = app.find<AgentWindowState>();
  if (!state) return;
  auto locked = state->last_shown.lock("agent_window_state");
  if (!locked.ok()) return;
  **locked = std::chrono::steady_clock::now();
}

}  // namespace vesperly
