// What the window and shell commands need of the desktop shell, as an interface the shell
// implements and registers at set-up (install_shell_control). Without one the commands answer
// "shell not available: {command}". Each method answers the shell's own error text on failure.
// Thread-safety: the commands call these on the thread that delivers inline calls (the shell's
// UI thread); implementations must accept calls from there. The slot itself is locked.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "commands/argument_records.h"
#include "platform/app_handle.h"
#include "base/guarded.h"
#include "base/result.h"

namespace vesperly {

class ShellControl {
 public:
  virtual ~ShellControl() = default;

  // Shows the window "main" (creating it when absent) and brings it forward.
  virtual Status show_main_window() = 0;
  // Makes sure "agent-status" exists, places it, shows it and gives it the focus.
  virtual Status show_agent_status_window() = 0;
  // Hides the window of that label (closing only ever hides).
  virtual Status hide_window(std::string_view label) = 0;
  // Sets the hash route of the window "main" when that window exists; the route was checked.
  virtual Status navigate_main_window(std::string_view route) = 0;
  // Replaces the tray's shared state and refreshes its menu, tooltip and icon from it.
  virtual Status set_tray_state(const TrayStateInput& state) = 0;
};

// The managed slot through which the commands reach the shell.
struct ShellControlSlot {
  // Guards the installed control; held only to copy or replace the pointer.
  Guarded<std::shared_ptr<ShellControl>> control{LockRank::kShellControl};
};

void install_shell_control(const AppHandle& app, std::shared_ptr<ShellControl> control);

// The installed control, or "shell not available: {command}".
Result<std::shared_ptr<ShellControl>> shell_control(const AppHandle& app, std::string_view command);

}  // namespace vesperly
