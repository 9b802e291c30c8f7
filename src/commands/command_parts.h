// The command layer's parts of a runtime, made by the set-up before anything runs: the shell's
// command handlers and the slots of the shell control and the system services.
// Thread-safety: from the set-up, before the runtime's threads.
#pragma once

#include "platform/app_handle.h"

namespace vesperly {

// Installs each part that is not installed already (a test may have put its own in first).
void install_command_parts(const AppHandle& app);

}  // namespace vesperly
