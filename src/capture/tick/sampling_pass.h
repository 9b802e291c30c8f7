// The capture side's look at the screen: one snapshot per visible window, in the order System
// Events lists them, each with its application, screen, identity, workspace, web page or media
// and the resolver's context; one snapshot of the front application when no window can be
// listed; a single placeholder in private mode. Keeps no state between passes and writes nothing.
// Thread-safety: runs on its caller's thread (the supervisor or a command worker) and blocks it
// while the tools run one after another; takes no lock of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "capture/core/capture_snapshot.h"
#include "platform/app_handle.h"

namespace vesperly {

// An idle time the caller read at this instant; `seconds` is nothing when it could not be read.
struct IdleReading {
  std::optional<int64_t> seconds;
};

// The clock and the monitor list come from the capture environment of `app`. Never fails; the
// list is empty only when no window qualifies and the front application cannot be read.
// Without `idle` the pass reads the idle time itself; an unreadable one counts as 0 seconds.
Result<std::vector<CaptureSnapshot>> collect_window_snapshots(
    const AppHandle& app, std::string_view capture_level, bool private_mode,
    const std::vector<std::string>& excluded_apps,
    const std::vector<std::string>& excluded_domains,
    std::optional<IdleReading> idle = std::nullopt);

}  // namespace vesperly
