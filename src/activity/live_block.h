// The open segment rendered as an activity block, for the listings of "now": built on the fly
// from a copy of the in-memory segment, never stored, and named so that one segment keeps one
// block identifier for as long as it lives.
// Thread-safety: any thread. Holds open_segment_slot only while copying the segment; a caller may
// already hold a database connection guard (connection, then slot).
#pragma once

#include <optional>

#include "activity/activity_block.h"
#include "capture/core/exclusions.h"
#include "capture/segment/open_segment.h"

namespace vesperly {

// Nothing when no segment is open, when the slot is poisoned, or when the block is excluded.
std::optional<ActivityBlock> open_segment_live_block(const AppHandle& app,
                                                     const ExclusionLists& lists);

// The block for one segment, without the exclusion test.
ActivityBlock live_block_from_segment(OpenSegment segment);

}  // namespace vesperly
