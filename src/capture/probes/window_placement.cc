#include "capture/probes/window_placement.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/utf8.h"
#include "capture/probes/screen_names.h"

namespace vesperly {
namespace {

int64_t overlap_area(const WindowRect& w, const MonitorInfo& m) {
  const int64_t left = std::max<int64_t>(w.x, m.work_x);
  const int64_t right = std::min<int64_t>(int64_t{w.x} + w.width, int64_t{m.work_x} + m.work_width);
  const int64_t top = std::max<int64_t>(w.y, m.work_y);
  const int64_t bottom =
      std::min<int64_t>(int64_t{w.y} + w.height, int64_t{m.work_y} + m.work_height);
  const int64_t width = right - left;
  const int64_t height = bottom - top;
  if (width <= 0 || height <= 0) return 0;
  return width * height;
}

// Squared distance between the centres; the window's halves round toward zero, the work area's
// (unsigned) halves down.
int64_t centre_distance(const WindowRect& w, const MonitorInfo& m) {
  const int64_t wx = int64_t{w.x} + w.width / 2;
  const int64_t wy = int64_t{w.y} + w.height / 2;
  const int64_t mx = int64_t{m.work_x} + m.work_width / 2;
  const int64_t my = int64_t{m.work_y} + m.work_height / 2;
  return (wx - mx) * (wx - mx) + (wy - my) * (wy - my);
}

size_t choose_monitor(const WindowRect& window, const std::vector<MonitorInfo>& monitors) {
  size_t best = 0;
  int64_t best_area = 0;
  for (size_t i = 0; i < monitors.size(); ++i) {
    const int64_t area = overlap_area(window, monitors[i]);
    if (area > best_area) {
      best = i;
      best_area = area;
    }
  }
  if (best_area > 0) return best;
  int64_t best_distance = centre_distance(window, monitors[0]);
  for (size_t i = 1; i < monitors.size(); ++i) {
    const int64_t distance = centre_distance(window, monitors[i]);
    if (distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return best;
}

}  // namespace

ScreenPlacement place_window(const WindowRect& window,
                             const std::optional<std::vector<MonitorInfo>>& monitors) {
  if (!monitors || monitors->empty()) return ScreenPlacement{};
  const size_t index = choose_monitor(window, *monitors);
  const MonitorInfo& m = (*monitors)[index];
  ScreenPlacement placement;
  placement.screen_index = static_cast<int32_t>(index);
  placement.screen_name = screen_name_for_position(
      static_cast<uint32_t>(index), static_cast<uint32_t>(monitors->size()), m.work_x, m.work_y);
  if (m.name && !m.name->empty()) {
    placement.display_id = "native:" + *m.name;
  } else {
    placement.display_id = fmt::format("geom:{}x{}@{},{}", m.width, m.height, m.x, m.y);
  }
  return placement;
}

int64_t coarse_position(int64_t value) {
  const int64_t magnitude = value < 0 ? -value : value;
  if (magnitude < 8) return value;
  const int64_t rounded = (magnitude + 8) / 16 * 16;
  return value < 0 ? -rounded : rounded;
}

int64_t coarse_size(int64_t value) {
  if (value < 2) return 1;
  return coarse_position(value);
}

std::string window_identity(int64_t pid, const std::string& display_id, const WindowRect& window) {
  return fmt::format("pid:{}::display:{}::bounds:{}:{}:{}:{}", pid,
                     trim_unicode_white_space(display_id), coarse_position(window.x),
                     coarse_position(window.y), coarse_size(window.width),
                     coarse_size(window.height));
}

}  // namespace vesperly
