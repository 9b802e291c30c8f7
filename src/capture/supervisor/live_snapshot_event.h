// The "vesperly:live-snapshot" event the supervisor sends after each tick that sampled a window:
// its detail, {"meetingState", "revision", "snapshot"}, and its sending to every window. Kept
// apart from the loop so that only this unit builds JSON values.
// Thread-safety: any thread; reads the runtime's meeting phase and revision, one copy each.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "capture/core/capture_snapshot.h"
#include "platform/app_handle.h"

namespace vesperly {

// The detail of "vesperly:live-snapshot": {"meetingState", "revision", "snapshot"}.
nlohmann::json live_snapshot_detail(const AppHandle& app, const CaptureSnapshot& snapshot);

// Sends "vesperly:live-snapshot" with that detail to every window.
void emit_live_snapshot(const AppHandle& app, const CaptureSnapshot& snapshot);

}  // namespace vesperly
