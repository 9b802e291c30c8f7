// The last stage of an ungated tick: the primary snapshot starts the open segment, replaces one
// that only flickered (under 3 s), closes it as a context switch and starts the next, closes it
// after a long absence, or extends it, saving a checkpoint every 3 minutes (10 minutes while
// idle or private). Extending keeps the interaction totals gathered so far, so a block counts
// the input of its whole span.
// Thread-safety: any thread; the whole decision runs under open_segment_slot, which is released
// before the start-up snapshot is marked dirty.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "capture/core/capture_environment.h"
#include "capture/core/capture_snapshot.h"
#include "capture/segment/open_segment.h"

namespace vesperly {

inline constexpr int64_t kFlickerSpanMs = 3'000;
inline constexpr int64_t kIdleAwaySeconds = 599;
inline constexpr int64_t kCheckpointEveryMs = 180'000;
inline constexpr int64_t kQuietCheckpointEveryMs = 600'000;
inline constexpr int64_t kQuietIdleSeconds = 299;

inline constexpr std::string_view kSegmentLockStep = "segment lock";

// Applies the snapshot seen at `now` to the open segment. Errors: "segment lock: {}" for a
// poisoned slot (nothing changes), and a failed flush's own text. The environment's clock
// stamps blocks and gaps; its input counters feed the interaction totals.
Status update_open_segment(const AppHandle& app, const CaptureSnapshot& snapshot,
                           const std::string& signature, int64_t now,
                           const CaptureEnvironment& env);

}  // namespace vesperly
