// The argument records the command surface reads that no lower layer owns yet (the others live
// beside the bodies that take them: RangeArgs, PendingArgs, SyncLogArgs, MarkSyncedArgs, ...).
// Thread-safety: plain values.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "bridge/native_http_relay.h"

namespace vesperly {

struct InsightDaysArgs {
  std::optional<int64_t> days;
};

struct FlushSegmentArgs {
  std::string reason;
};

// NativeHttpRequest, the request the interface wants relayed to the cloud service, is the relay's
// own record (bridge/native_http_relay.h).
struct TrayStateInput {
  std::string visual_state;
  std::string summary;
  std::string toggle_tracking_label;
};

struct SaveDesktopTextInput {
  std::string file_name;
  std::string content;
};

}  // namespace vesperly
