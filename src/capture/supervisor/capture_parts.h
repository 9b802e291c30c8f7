// Capture's parts of a runtime, made by the set-up before anything runs: the environment over
// the installed desktop sources, the icon source, the settings cache, the tick's clocks and
// caches, the open segment, the meeting phase, the revision, the capture lock, the probe fault,
// the supervisor's health, the watchdog's flag and the recovery's mark.
// Thread-safety: from the set-up, before the runtime's threads; after install_desktop_sources.
#pragma once

#include "platform/app_handle.h"

namespace vesperly {

// Installs each part that is not installed already (a test may have put its own in first).
void install_capture_parts(const AppHandle& app);

}  // namespace vesperly
