// The developer console's stand-in for the desktop shell behind `vesperly-dev ui`: the window
// and tray commands succeed and are remembered (no windows exist in a browser tab), and the
// shell's own plugin:* commands the interface calls at start answer as a shell with nothing to
// report would (no opening addresses, no update). What it saw is readable as JSON for page tests.
// Thread-safety: every method may be called from any thread; the record is locked.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "commands/shell_control.h"
#include "platform/app_handle.h"
#include "base/guarded.h"

namespace vesperly::dev {

class ConsoleShell final : public ShellControl {
 public:
  Status show_main_window() override;
  Status show_agent_status_window() override;
  Status hide_window(std::string_view label) override;
  Status navigate_main_window(std::string_view route) override;
  Status set_tray_state(const TrayStateInput& state) override;

  // {"tray": {visualState, summary, toggleTrackingLabel} or null, "windowCalls": [text...]}
  std::string state_json();

 private:
  struct Record {
    bool has_tray = false;
    TrayStateInput tray;
    std::vector<std::string> window_calls;  // "show main", "navigate /settings", ...
  };
  Status remember_window_call(std::string call);

  // The last tray state and the window requests, in arrival order.
  Guarded<Record> record_{LockRank::kConsoleShell};
};

// Installs the console shell as the program's shell control and registers the plugin:*
// commands a browser tab stands in for. Call once, before the first page loads.
std::shared_ptr<ConsoleShell> install_console_shell(const AppHandle& app);

}  // namespace vesperly::dev
