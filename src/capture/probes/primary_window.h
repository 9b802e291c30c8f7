// Which of a pass's windows stands for the user's activity this tick. Normally the frontmost
// one; but when the browser is in front and the browser extension is connected (it reports the
// browser's activity itself), the most substantial native window on another screen. The chosen
// snapshot's metadata records how it was chosen and what else was visible.
// Thread-safety: pure; works on the caller's own list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "capture/core/capture_snapshot.h"

namespace vesperly {

// Compared as a tuple: strength, then area, then whether a title is shown.
struct VisibleContextRank {
  uint8_t strength = 0;  // 3 strong, 2 medium, 1 weak, 0 browser
  int64_t area = 0;
  bool has_title = false;
  size_t index = 0;

  auto key() const { return std::tie(strength, area, has_title); }
};

VisibleContextRank rank_visible_context(size_t index, const CaptureSnapshot& snapshot);

struct PrimaryChoice {
  CaptureSnapshot snapshot;  // a copy, its metadata extended
  size_t frontmost_index = 0;
  std::string mode;
  std::string reason;
};

// `snapshots` holds at least one snapshot. `extension_seen_recently` says whether the browser
// extension has been heard from lately.
PrimaryChoice choose_primary_snapshot(const std::vector<CaptureSnapshot>& snapshots,
                                      bool extension_seen_recently);

}  // namespace vesperly
