// What the desktop program is assembled from: the page commands' dispatch, the set-up's start
// functions of the other subsystems, and the embedded interface.
// Thread-safety: call once from main.
#pragma once

#include "shell_gtk/desktop_main.h"

namespace vesperly {

DesktopAssembly program_assembly();

}  // namespace vesperly
