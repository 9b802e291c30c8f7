// Connects the browser bridge and the boot snapshot (both below the capture side) to what only
// the layers above them can do: naming the Chromium browser in front for drained extension
// blocks, and rebuilding the boot snapshot when the store's refresh calls are made.
// Set-up calls it once, before the bridge and the supervisor start.
// Thread-safety: safe from any thread; the hooks it installs are themselves thread-safe.
#pragma once

#include "platform/app_handle.h"

namespace vesperly {

void install_bridge_services(const AppHandle& app);

}  // namespace vesperly
