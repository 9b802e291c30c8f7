#include "shell/agent_placement.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vesperly {
namespace {

constexpr double kWidth = 392;
constexpr double kHeight = 560;
constexpr double kHalfWidth = 196;
constexpr double kGap = 10;
constexpr double kMargin = 12;
constexpr PhysicalPoint kDefaultAnchor{196, 24};

struct Bounds {
  double min_x, min_y, max_x, bottom;
  double scale;
};

// Without a monitor the area is a 1512 x 982 screen at the origin, at scale 1.
constexpr Bounds kFallback{12, 12, 1108, 982, 1.0};

Bounds bounds_for(PhysicalPoint anchor, const Result<std::vector<WorkArea>>& monitors) {
  if (!monitors.ok()) return kFallback;
  for (const WorkArea& area : *monitors) {
    if (anchor.x >= area.left && anchor.x <= area.left + area.width && anchor.y >= area.top &&
        anchor.y <= area.top + area.height) {
      const double scale =
          std::isfinite(area.scale_factor) && area.scale_factor > 0 ? area.scale_factor : 1.0;
      return Bounds{area.left + kMargin * scale, area.top + kMargin * scale,
                    area.left + area.width - (kWidth + kMargin) * scale, area.top + area.height,
                    scale};
    }
  }
  return kFallback;
}

}  // namespace

PhysicalPoint agent_anchor(const std::optional<PhysicalPoint>& given,
                           const Result<PhysicalPoint>& pointer) {
  if (given) return *given;
  if (pointer.ok()) return *pointer;
  return kDefaultAnchor;
}

int32_t saturating_round(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);
  if (rounded >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
    return std::numeric_limits<int32_t>::max();
  }
  if (rounded <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
    return std::numeric_limits<int32_t>::min();
  }
  return static_cast<int32_t>(rounded);
}

MainWindowPlacement main_window_placement(InnerSize wanted, InnerSize min_size,
                                          const Result<PhysicalPoint>& pointer,
                                          const Result<std::vector<WorkArea>>& monitors) {
  WorkArea area{0, 0, 1512, 982, 1.0};
  if (monitors.ok() && !monitors->empty()) {
    area = monitors->front();
    if (pointer.ok()) {
      for (const WorkArea& m : *monitors) {
        if (pointer->x >= m.left && pointer->x < m.left + m.width && pointer->y >= m.top &&
            pointer->y < m.top + m.height) {
          area = m;
          break;
        }
      }
    }
  }
  const double scale =
      std::isfinite(area.scale_factor) && area.scale_factor > 0 ? area.scale_factor : 1.0;
  const int fit_w = std::max(1, saturating_round(std::floor(area.width / scale)));
  const int fit_h = std::max(1, saturating_round(std::floor(area.height / scale)));
  MainWindowPlacement out;
  out.size = {std::min(wanted.width, fit_w), std::min(wanted.height, fit_h)};
  out.min_size = {std::min(min_size.width, out.size.width),
                  std::min(min_size.height, out.size.height)};
  out.position = {saturating_round(area.left + (area.width - out.size.width * scale) / 2),
                  saturating_round(area.top + (area.height - out.size.height * scale) / 2)};
  return out;
}

WindowPosition agent_window_position(PhysicalPoint anchor,
                                     const Result<std::vector<WorkArea>>& monitors) {
  const Bounds b = bounds_for(anchor, monitors);
  const double s = b.scale;
  const double max_y = b.bottom - (kHeight + kMargin) * s;
  double x = anchor.x - kHalfWidth * s;
  double y = anchor.y + kGap * s;
  if (!(anchor.y + (kGap + kHeight) * s <= b.bottom - kMargin * s)) {
    y = anchor.y - (kHeight + kGap) * s;
  }
  // The lower bound wins when the area is too small for the window.
  x = std::min(std::max(b.min_x, b.max_x), std::max(b.min_x, x));
  y = std::min(std::max(b.min_y, max_y), std::max(b.min_y, y));
  return WindowPosition{saturating_round(x), saturating_round(y)};
}

}  // namespace vesperly
