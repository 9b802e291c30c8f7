// build_raw_app_snapshot: the one place a RawAppSnapshot is made from sampled values. For the
// frontmost window at the two deepest capture levels, outside private mode, it asks System Events
// (through `osascript`) for the accessibility texts of the frontmost application; every other
// call runs no tool. Tool failures leave their part of the snapshot empty and are not reported.
// Thread-safety: no state; runs on its caller's thread and blocks while `osascript` runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "context/raw_app_snapshot.h"

namespace vesperly {

RawAppSnapshot build_raw_app_snapshot(
    int64_t captured_at_ms, std::string_view app_name, std::optional<std::string_view> process_name,
    std::optional<int64_t> pid, std::optional<std::string_view> bundle_id,
    std::optional<std::string_view> executable_path, CaptureLevel capture_level, bool privacy_mode,
    bool is_frontmost, std::optional<std::string> window_title, std::optional<std::string> url,
    std::optional<std::string> domain, std::optional<std::string> document_path,
    std::optional<std::string> cwd);

}  // namespace vesperly
