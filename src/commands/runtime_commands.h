// The runtime, window and shell commands' own logic, apart from their handlers: the extension
// status reply and which main-window routes may be applied.
// Thread-safety: pure functions, or short reads of the extension state under its own locks.
#pragma once

#include <string>
#include <string_view>

#include "bridge/extension_transport.h"
#include "base/clock.h"

namespace vesperly {

// {"connected":…,"lastSeenMs":…,"transportMode":…}, from three separate reads of the transport.
std::string extension_status_text(ExtensionState& state, const Clock& clock = system_clock());

// "/" or one of "/settings", "/coach", "/sessions", "/analytics", "/agent", exactly or followed
// by "/" and more.
bool main_window_route_allowed(std::string_view route);

}  // namespace vesperly
