// The "vesperly:live-snapshot" event the supervisor sends after each tick that sampled a window:
// its detail, {"meetingState", "revision", "snapshot"}, written as text, and its sending to every
// window. Kept apart from the loop so that only this unit writes JSON.
// Thread-safety: any thread; reads the runtime's meeting phase and revision, one copy each.
#pragma once

#include <string>

#include "capture/core/capture_snapshot.h"
#include "platform/app_handle.h"

namespace vesperly {

// The text of the detail of "vesperly:live-snapshot": {"meetingState", "revision", "snapshot"},
// every object's members in ascending name order.
std::string live_snapshot_detail(const AppHandle& app, const CaptureSnapshot& snapshot);

// Sends "vesperly:live-snapshot" with that detail to every window.
void emit_live_snapshot(const AppHandle& app, const CaptureSnapshot& snapshot);

}  // namespace vesperly
