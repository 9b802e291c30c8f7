// The idle-time reading of the permission probe: whether the HID system reports the user's idle
// time at all. Thread-safety: any thread; blocks while ioreg runs.
#pragma once

#include <cstdint>
#include <optional>

namespace vesperly {

// Whole seconds since the last input ("HIDIdleTime" of "ioreg -c IOHIDSystem"), or nothing.
std::optional<int64_t> idle_seconds_probe();

}  // namespace vesperly
