// The program's commands as this branch can answer them until the command dispatch is linked
// in: the window and tray commands whose bodies the shell owns (get_window_label,
// open_main_window, open_agent_status_window, open_main_window_route, hide_current_window,
// set_tray_state); every other name answers "command {name} not found".
// Thread-safety: called on the UI thread by the invoke router.
#pragma once

#include "shell/page_invoke.h"
#include "platform/app_handle.h"

namespace vesperly {

ShellCommandHandler interim_program_commands(const AppHandle& app);

}  // namespace vesperly
