// The two readings of the capture side that the agent status takes beside the permission probe:
// the user's idle time from the HID system, and the live capture snapshot of the open segment.
// Thread-safety: any thread; idle_seconds_probe blocks while ioreg runs, live_capture_snapshot
// takes the open segment's lock only to copy the segment.
#pragma once

#include <cstdint>
#include <optional>

#include "capture/capture_snapshot.h"

namespace vesperly {

// Whole seconds since the last input ("HIDIdleTime" of "ioreg -c IOHIDSystem"), or nothing.
std::optional<int64_t> idle_seconds_probe();

// The open segment as a capture snapshot, or nothing when none is open (or its lock is
// poisoned). Metadata members that do not read leave their snapshot member absent.
std::optional<CaptureSnapshot> live_capture_snapshot();

}  // namespace vesperly
