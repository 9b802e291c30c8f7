// Where the windows go. The "agent-status" panel drops down centred under the tray click (or the
// pointer), flipped above the anchor when it would leave the work area's bottom, clamped into the
// work area of the monitor that holds the anchor; the "main" window is fitted into and centred in
// the work area of the monitor that holds the pointer. Sizes and margins count in the monitor's
// own pixels, so they grow with its scale factor.
// Thread-safety: pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "shell/platform.h"
#include "base/result.h"

namespace vesperly {

struct WindowPosition {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const WindowPosition&) const = default;
};

// The anchor: the given point, else the pointer, else (196, 24).
PhysicalPoint agent_anchor(const std::optional<PhysicalPoint>& given,
                           const Result<PhysicalPoint>& pointer);

WindowPosition agent_window_position(PhysicalPoint anchor,
                                     const Result<std::vector<WorkArea>>& monitors);

struct MainWindowPlacement {
  InnerSize size;      // logical pixels, at most the work area's
  InnerSize min_size;  // lowered to `size` when the work area is smaller
  WindowPosition position;
};

// The wanted size shrunk to the work area of the monitor under `pointer` (the first monitor
// when none holds it, a 1512 x 982 screen when there is none), centred in it.
MainWindowPlacement main_window_placement(InnerSize wanted, InnerSize min_size,
                                          const Result<PhysicalPoint>& pointer,
                                          const Result<std::vector<WorkArea>>& monitors);

// Rounds halves away from zero and saturates; not-a-number becomes 0.
int32_t saturating_round(double value);

}  // namespace vesperly
