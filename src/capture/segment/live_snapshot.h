// What is being captured right now, answered from the open segment in memory instead of a tick:
// the segment as the CaptureSnapshot a tick would return, so the interface paints it with the
// same code. Runs no system tool and reads no database.
// Thread-safety: any thread. Holds open_segment_slot only while copying; takes no other lock
// meanwhile.
#pragma once

#include <optional>

#include "base/result.h"
#include "capture/core/capture_snapshot.h"
#include "capture/segment/open_segment.h"
#include "platform/app_handle.h"

namespace vesperly {

// The snapshot of one segment.
CaptureSnapshot live_snapshot_from_segment(const OpenSegment& segment);

// Nothing when no segment is open or the slot is poisoned.
std::optional<CaptureSnapshot> build_live_snapshot(const AppHandle& app);

// The body of the refresh_live_snapshot command: the database's connections are opened first
// (their error is the result) so a broken store is reported, then the live snapshot.
Result<std::optional<CaptureSnapshot>> refresh_live_snapshot(const AppHandle& app);

}  // namespace vesperly
