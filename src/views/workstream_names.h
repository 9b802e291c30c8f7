// The kind and display label of a single block's workstream, as the boot snapshot and the home
// summary group today's blocks: a meeting series, a chat channel, an application workspace, a
// document or repository (its identity anchor) or a web domain.
// Thread-safety: pure functions; any thread.
#pragma once

#include <string>

#include "activity/activity_block.h"

namespace vesperly {

// "meeting_series", "channel_stream", "workstream", "workspace" or "domain_stream".
std::string workstream_kind_of(const ActivityBlock& block);

// The label shown for the block's workstream ("{} meeting", "{} · {}", ... or "Recent work").
std::string workstream_label_of(const ActivityBlock& block);

}  // namespace vesperly
