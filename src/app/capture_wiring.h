// Connects the capture supervisor to the layers above it: finished ticks and meeting phase changes
// are announced on the runtime event bus and the live snapshot and supervisor status are dispatched into the windows.
// Set-up calls it once, before the supervisor starts.
// Thread-safety: safe from any thread; the hooks it installs are themselves thread-safe.
#pragma once

#include "platform/app_handle.h"

namespace vesperly {

// The hooks reach the event bus and the icon state of `app` (through a weak handle, so they do
// not keep its runtime alive).
void install_capture_services(const AppHandle& app);

}  // namespace vesperly
