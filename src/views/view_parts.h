// The views' parts of a runtime, made by the set-up before anything runs: the projection and
// analytics states and their runtimes, the icon worker's threads and the application index, the
// start time, the start-up snapshot's cache, the initialized flag and the shell's probes.
// Thread-safety: from the set-up, before the runtime's threads.
#pragma once

#include "platform/app_handle.h"

namespace vesperly {

// Installs each part that is not installed already (a test may have put its own in first).
void install_view_parts(const AppHandle& app);

}  // namespace vesperly
