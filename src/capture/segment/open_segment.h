// The open activity segment (its row type, OpenSegment, is the write path's): its JSON form, the
// runtime's slot that holds it, the start of a segment from the tick's primary snapshot, the
// checkpoint save through the write queue, and the checkpoint command's body.
// Thread-safety: OpenSegment is a plain value (copies are deep). Every reader and writer of the
// open segment goes through open_segment_slot(app). Lock order: open_segment_slot, then the native
// input locks, the icon map's read lock and the write queue's sender; a database connection may
// be held before the slot is taken, never taken while the slot is held.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/guarded.h"
#include "base/result.h"
#include "capture/core/capture_snapshot.h"
#include "store/write_rows.h"
#include "platform/app_handle.h"

namespace vesperly {

inline OpenSegment clone_open_segment(const OpenSegment& segment) { return segment; }

// The compact JSON object with the nineteen members in declaration order ("signature",
// "sourceType", ..., "metadata"), absent values as null.
std::string serialize_open_segment(const OpenSegment& segment);

// The runtime's open segment; empty when none is open. Created on first use, kept by the runtime.
// Poisoned when a holder unwinds; each user reports that with its own step text.
using OpenSegmentSlot = Guarded<std::optional<OpenSegment>>;
OpenSegmentSlot& open_segment_slot(const AppHandle& app);

inline constexpr std::string_view kCheckpointLockStep = "checkpoint segment lock";

// The workflow class a segment is given: "workflow_management" for a meeting source, else the
// application's class, else "workflow_management" for a title with meeting words, else the
// domain's class; none when nothing places it.
std::optional<std::string> derive_segment_class(std::string_view source_type,
                                                const std::optional<std::string>& app_name,
                                                const std::optional<std::string>& title,
                                                const std::optional<std::string>& domain);

// A new segment from the tick's primary snapshot: started, last seen and last checkpointed at the
// snapshot's time, with no switches and no checkpoints yet.
OpenSegment open_segment_from_snapshot(const CaptureSnapshot& snapshot, std::string signature);

// Takes the next capture revision, queues the segment's checkpoint and announces
// `segment_updated`. The caller holds open_segment_slot(app). Never fails; without a running writer
// the save is dropped, the revision still advances and the event is still published.
void enqueue_save_segment(const AppHandle& app, const OpenSegment& segment);

// The checkpoint command: false when no segment is open; else stamps the checkpoint time from
// `clock`, counts the checkpoint, saves the segment and answers true. A poisoned slot gives
// "checkpoint segment lock: {}".
Result<bool> checkpoint_active_segment(const AppHandle& app, const Clock& clock = system_clock());

// The set-up's part of this unit in the runtime of `app`: the open segment's slot.
void install_open_segment_part(const AppHandle& app);

}  // namespace vesperly
