// The shell's side of the command surface's ShellControl: each method calls the shell's own
// window and tray functions for the app it was made for.
// Thread-safety: the methods run on the UI thread, as the shell's functions expect.
#pragma once

#include <memory>

#include "commands/shell_control.h"
#include "platform/app_handle.h"

namespace vesperly {

std::shared_ptr<ShellControl> make_shell_control(const AppHandle& app);

}  // namespace vesperly
