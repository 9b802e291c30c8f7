// How likely it is that the user is in a video meeting right now, from one pass's snapshots:
// software evidence (a meeting application's window, meeting words in titles, the extension's
// current page) confirmed by hardware evidence (camera daemon, running audio input).
// Thread-safety: pure apart from the hardware callback, which runs only when software evidence
// was found.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "capture/core/capture_snapshot.h"
#include "capture/meeting/meeting_hardware.h"

namespace vesperly {

struct MeetingScore {
  double score = 0.0;    // 0 to 1
  std::string provider;  // empty when no signal named one
  std::optional<std::string> title;

  bool operator==(const MeetingScore&) const = default;
};

// `extension_page_url` is the address of the extension's freshest page, when it reported one.
MeetingScore score_meeting(const std::vector<CaptureSnapshot>& snapshots,
                           const std::optional<std::string>& extension_page_url,
                           const std::function<MeetingHardwareState()>& probe_hardware);

}  // namespace vesperly
