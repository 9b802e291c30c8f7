// Hands the layers below the shell what only the shell can answer: whether launchd has the
// LaunchAgent loaded, for the agent status. Set-up calls it once, before the runtime starts.
// Thread-safety: safe from any thread; the probe it installs is stateless.
#pragma once

#include "platform/app_handle.h"

namespace vesperly {

void install_shell_status_probes(const AppHandle& app);

}  // namespace vesperly
