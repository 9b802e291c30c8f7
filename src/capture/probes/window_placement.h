// Where a sampled window sits: the screen that holds it (largest overlap with a monitor's work
// area, else the monitor whose work area's centre is nearest), that screen's name and display
// id, and the window identity text, whose coarse bounds keep a window's identity across the
// small moves and resizes of dragging.
// Thread-safety: pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop_sources.h"

namespace vesperly {

struct WindowRect {
  int32_t x = 0, y = 0, width = 0, height = 0;
};

struct ScreenPlacement {
  int32_t screen_index = 0;
  std::string screen_name = "Main Display";
  std::string display_id = "geom:unknown";

  bool operator==(const ScreenPlacement&) const = default;
};

// The placement on `monitors` in the shell's order; no list or an empty one gives index 0,
// "Main Display" and "geom:unknown".
ScreenPlacement place_window(const WindowRect& window,
                             const std::optional<std::vector<MonitorInfo>>& monitors);

// A position rounded by magnitude: below 8 as it is, else (magnitude + 8) down to a multiple of
// 16, with the sign put back.
int64_t coarse_position(int64_t value);
// A size raised to 1 when below 2, else rounded as a position.
int64_t coarse_size(int64_t value);

// "pid:{}::display:{}::bounds:{}:{}:{}:{}" with the trimmed display id and coarse bounds.
std::string window_identity(int64_t pid, const std::string& display_id, const WindowRect& window);

}  // namespace vesperly
