// CaptureSnapshot's copy, move and destructor, compiled once here rather than in every unit that
// copies a snapshot; apart from the snapshot's JSON forms so that those compile without them.
#include "capture/core/capture_snapshot.h"

namespace vesperly {

CaptureSnapshot::CaptureSnapshot() = default;
CaptureSnapshot::CaptureSnapshot(const CaptureSnapshot&) = default;
CaptureSnapshot::CaptureSnapshot(CaptureSnapshot&&) noexcept = default;
CaptureSnapshot& CaptureSnapshot::operator=(const CaptureSnapshot&) = default;
CaptureSnapshot& CaptureSnapshot::operator=(CaptureSnapshot&&) noexcept = default;
CaptureSnapshot::~CaptureSnapshot() = default;

}  // namespace vesperly
