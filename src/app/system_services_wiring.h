// Fills the command surface's system services with the shell's macOS tool calls: launch at
// login, the Desktop export, the System Settings panes, outside links and the clock preference.
// Thread-safety: install once at set-up; the services themselves are stateless.
#pragma once

#include "platform/app_handle.h"

namespace vesperly {

void install_shell_system_services(const AppHandle& app);

}  // namespace vesperly
