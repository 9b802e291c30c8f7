// The argument records the command surface reads that no lower layer owns yet (the others live
// beside the bodies that take them: RangeArgs, PendingArgs, SyncLogArgs, MarkSyncedArgs, ...).
// Thread-safety: plain values.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace vesperly {

struct InsightDaysArgs {
  std::optional<int64_t> days;
};

struct FlushSegmentArgs {
  std::string reason;
};

// One request the interface wants relayed to the cloud service.
struct NativeHttpRequest {
  std::string method;
  std::string url;
  std::map<std::string, std::string> headers;  // empty when absent
  std::optional<std::string> body;
  std::optional<uint64_t> timeout_ms;
};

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
