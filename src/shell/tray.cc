#include "shell/tray.h"

#include "base/json_text.h"
#include "shell/run_events.h"
#include "shell/shell_context.h"
#include "shell/tray_icon.h"
#include "shell/windows.h"
#include "views/capture_settings_apply.h"
#include "events/dom_events.h"

namespace vesperly {

std::vector<TrayMenuEntry> tray_menu_entries(const TrayState& state) {
  return {
      {false, "tray-status", state.summary, false},
      {true, "", "", true},
      {false, "tray-open-agent-status", "Open Agent", true},
      {false, "tray-open-desktop", "Open Desktop", true},
      {false, "tray-toggle-tracking", state.toggle_tracking_label, true},
      {false, "tray-sync-now", "Sync Now", true},
      {true, "", "", true},
      {false, "tray-quit", "Quit Vesperly", true},
  };
}

Status refresh_tray_menu(const AppHandle& app, const TrayState& state) {
  auto platform = shell_platform(app);
  if (!platform) return Ok();
  auto tray = platform->find_tray(kTrayId);
  if (!tray) return Ok();
  VSP_RETURN_IF_ERROR(tray->set_tooltip(state.summary));
  VSP_RETURN_IF_ERROR(tray->set_menu(tray_menu_entries(state)));
  return tray->set_image(render_tray_icon(state.visual_state));
}

std::string dom_event_script_without_detail(std::string_view name) {
  std::string encoded;
  append_json_string(name, encoded);
  return "window.dispatchEvent(new CustomEvent(" + encoded + "));";
}

void emit_dom_event(const AppHandle& app, std::string_view name) {
  evaluate_in_every_window(app, dom_event_script_without_detail(name));
}

namespace {

void sync_now(const AppHandle& app) {
  // Only "main" runs the upload; without it the tray would show "Syncing" with nobody syncing.
  auto platform = shell_platform(app);
  if (!platform) return;
  if (!platform->find_window(kMainWindowLabel)) {
    if (!show_main_window(app).ok()) return;
  }
  if (auto shared = app.find<SharedTrayState>()) {
    if (auto locked = shared->state.lock("tray_sync_now"); locked.ok()) {
      (*locked)->visual_state = "syncing";
      (*locked)->summary = kTraySyncingSummary;
    }
  }
  (void)refresh_tray_menu(app, snapshot_tray_state(app));
  emit_dom_event(app, "vesperly:tray-sync-now");
}

}  // namespace

void handle_tray_menu_event(const AppHandle& app, const std::string& id) {
  if (id == "tray-quit") {
    tray_quit(app);
  } else if (id == "tray-sync-now") {
    sync_now(app);
  } else if (id == "tray-open-desktop") {
    (void)show_main_window(app);
  } else if (id == "tray-toggle-tracking") {
    const bool enable = snapshot_tray_state(app).toggle_tracking_label != kPauseTrackingLabel;
    auto platform = shell_platform(app);
    if (!platform) return;
    platform->spawn_task([app, enable] { run_tray_toggle_tracking(app, enable); });
  } else if (id == "tray-open-agent-status") {
    (void)show_agent_status_window(app);
  }
}

void handle_tray_icon_event(const AppHandle& app, const TrayIconEvent& event) {
  if (event.kind != TrayIconEventKind::kClick || event.button != MouseButton::kLeft ||
      event.state != ButtonState::kUp) {
    return;
  }
  auto window = ensure_agent_status_window(app);
  if (!window.ok()) return;
  auto visible = (*window)->is_visible();
  if (visible.ok() && *visible) {
    (void)(*window)->hide();
    return;
  }
  if (!position_agent_status_window(app, **window, event.position).ok()) return;
  record_agent_window_shown(app);
  (void)focus_window(**window);
}

void run_tray_toggle_tracking(const AppHandle& app, bool enable) {
  CaptureSettingsInput input;
  input.tracking_enabled = enable;
  (void)spawn_apply_capture_settings(input, app);
  emit_dom_event(app, "vesperly:tray-refresh-status");
}

Status set_tray_state_command(const AppHandle& app, const TrayState& input) {
  write_tray_state(app, input);
  return refresh_tray_menu(app, snapshot_tray_state(app));
}

}  // namespace vesperly
