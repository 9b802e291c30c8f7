// The tray icon "vesperly-tray": its menu, tooltip and image drawn from the shared TrayState, the
// handlers of its menu items and of a click on the icon, the page command set_tray_state, and
// emit_dom_event, the detail-less DOM event the tray sends into every window.
// Thread-safety: the handlers, refresh_tray_menu and set_tray_state_command run on the UI
// thread; emit_dom_event from any thread; the tracking toggle runs as a spawned task.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/platform.h"
#include "shell/shell_state.h"
#include "platform/app_handle.h"
#include "base/result.h"

namespace vesperly {

inline constexpr const char* kTrayId = "vesperly-tray";
inline constexpr const char* kTrayTooltip = "Vesperly Agent Status";
inline constexpr const char* kTraySyncingSummary = "Tracking Active \u00b7 Syncing";

// The menu, top to bottom: status line, separator, the four actions, separator, Quit.
std::vector<TrayMenuEntry> tray_menu_entries(const TrayState& state);

// Nothing to do (success) without the tray icon; stops at the first failing step.
Status refresh_tray_menu(const AppHandle& app, const TrayState& state);

// window.dispatchEvent(new CustomEvent(<name as JSON>)); into every window, hidden ones too.
std::string dom_event_script_without_detail(std::string_view name);
void emit_dom_event(const AppHandle& app, std::string_view name);

void handle_tray_menu_event(const AppHandle& app, const std::string& id);

enum class MouseButton { kLeft, kRight, kMiddle };
enum class ButtonState { kDown, kUp };
enum class TrayIconEventKind { kClick, kDoubleClick, kEnter, kMove, kLeave };
struct TrayIconEvent {
  TrayIconEventKind kind = TrayIconEventKind::kClick;
  MouseButton button = MouseButton::kLeft;
  ButtonState state = ButtonState::kUp;
  PhysicalPoint position;
};
void handle_tray_icon_event(const AppHandle& app, const TrayIconEvent& event);

// The toggle's body: the settings update, then "vesperly:tray-refresh-status" whatever happened.
void run_tray_toggle_tracking(const AppHandle& app, bool enable);

// The body of the page command set_tray_state: replaces the texts, then refreshes the tray.
Status set_tray_state_command(const AppHandle& app, const TrayState& input);

}  // namespace vesperly
