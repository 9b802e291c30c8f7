// The segment signature: the text that decides whether this tick's primary window continues the
// open segment. Built from the source type, application, identity anchors, workspace, domain, a
// normalised title and the private flag, so that unread counters, progress percentages and
// unsaved-change markers in a title do not split one piece of work into many blocks.
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

#include "capture/core/capture_snapshot.h"

namespace vesperly {

// The title without edit markers, trailing counts, "N new" tails, progress percentages and a
// trailing " - {app}" suffix; trimmed.
std::string normalize_segment_title(std::string_view title, std::string_view app_name);

// The parts joined with "::"; absent parts stay as empty texts between their separators.
std::string segment_signature(const CaptureSnapshot& snapshot);

}  // namespace vesperly
