// How the user worked with what was on screen, as counts only: the growth of the window
// server's input counters between two runs for the same open segment, added to totals in the
// segment's metadata, and the interaction members the browser extension reports for a tab. No
// keystroke content or pointer position is ever read.
// Thread-safety: any thread. The runtime's baseline has its own mutex, taken after
// open_segment_slot when a caller holds it; the permission test runs without any lock of ours.
#pragma once

#include <string_view>

#include "base/clock.h"
#include "bridge/extension_state.h"
#include "capture/segment/open_segment.h"
#include "metadata/block_metadata.h"
#include "platform/app_handle.h"
#include "platform/desktop_sources.h"

namespace vesperly {

inline constexpr std::string_view kNativeInputSource = "native_input";
inline constexpr std::string_view kNativeInputAccumulatorVersion = "native-input-summary.v1";

// Adds the input events since the previous run for this segment (same signature and start) to
// its "interactionPrimitiveSummary" totals; a run for another segment only starts counting for
// it. The baseline is `app`'s runtime's. Does nothing without the Input Monitoring permission,
// for a segment the extension already describes, when `counters` is null or cannot be read, or
// when the baseline's lock is poisoned.
void native_input_summary(const AppHandle& app, OpenSegment& segment, InputCounterSource* counters,
                          const Clock& clock = system_clock());

// When a segment is extended and its metadata replaced by the newest snapshot's, carries the
// accumulated native totals (with their source and version) from `previous` into `next`, so
// that the block's totals cover the whole block. Members `next` already has are kept.
void carry_interaction_summary(const std::optional<BlockMetadata>& previous,
                               std::optional<BlockMetadata>& next);

// Copies the extension's interaction shape, mode, confidence, source and evidence into
// `metadata`, replacing members of the same names.
void apply_interaction_metadata(BlockMetadata& metadata, const ExtensionContext& context);

// The set-up's part of this unit in the runtime of `app`: the native input baseline.
void install_native_input_part(const AppHandle& app);

}  // namespace vesperly
