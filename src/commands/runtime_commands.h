// The runtime, window and shell commands' own logic, apart from their handlers: the extension
// status reply, the hour format read from the clock preference, and which main-window routes
// may be applied.
// Thread-safety: pure functions, or short reads of the extension state under its own locks.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bridge/extension_state.h"
#include "base/clock.h"

namespace vesperly {

// {"connected":…,"lastSeenMs":…,"transportMode":…}, from three separate reads of the transport.
std::string extension_status_text(ExtensionState& state, const Clock& clock = system_clock());

// "24h" for the trimmed output "1", "12h" for "0", "unknown" for anything else or none.
std::string hour_format_from_output(const std::optional<std::string>& output);

// The body of detect_hour_format: the clock preference read through `defaults`.
std::string detect_hour_format_blocking();

// "/" or one of "/settings", "/coach", "/sessions", "/analytics", "/agent", exactly or followed
// by "/" and more.
bool main_window_route_allowed(std::string_view route);

}  // namespace vesperly
