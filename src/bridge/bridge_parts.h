// The bridge's parts of a runtime, made by the set-up before anything runs: the extension's
// state, the bridge secret, the device identity, the sign-in token's cache and the drain's
// lookup slot. Thread-safety: from the set-up, before the runtime's threads.
#pragma once

#include "platform/app_handle.h"

namespace vesperly {

// Installs each part that is not installed already (a test may have put its own in first).
void install_bridge_parts(const AppHandle& app);

}  // namespace vesperly
