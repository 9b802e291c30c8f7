// What the desktop program adds to the one set-up: the page commands' dispatch with the GTK
// shell's window and tray control, and the embedded interface.
// Thread-safety: call once from main.
#pragma once

#include "shell_gtk/desktop_main.h"

namespace vesperly {

DesktopAssembly program_assembly();

}  // namespace vesperly
