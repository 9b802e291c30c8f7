// A fingerprint of the connected monitors, so that a window list remembered from an earlier
// pass is only reused while the screens it was seen on are still the same. Named monitors count
// by name, unnamed ones by size and position, in the order the shell lists them.
// Thread-safety: pure apart from the monitor enumeration, which is safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/app_handle.h"
#include "platform/desktop_sources.h"

namespace vesperly {

// 16 lowercase hex digits, or "unknown" when the monitors cannot be listed.
std::string display_layout_signature(const std::optional<std::vector<MonitorInfo>>& monitors);

// The signature of the monitors that the application's capture environment lists now.
std::string display_layout_signature(const AppHandle& app);

}  // namespace vesperly
