// The one snapshot a tick records while the user is away and no meeting runs: no window is
// sampled, only the front application's name is read, and the windows of the last pass are
// carried along, marked stale, while they are under ten minutes old and the screens unchanged.
// Thread-safety: pure; the caller gathers the inputs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "capture/core/capture_settings.h"
#include "capture/core/capture_snapshot.h"
#include "capture/core/visible_contexts_cache.h"

namespace vesperly {

// Cached windows older than this are no longer shown.
inline constexpr int64_t kVisibleContextsMaxAgeMs = 599'999;

struct IdlePlaceholderInputs {
  int64_t timestamp_ms = 0;
  int64_t idle_seconds = 0;
  std::optional<std::string> front_app;
  std::optional<VisibleContextsPass> cached_pass;
  // Consulted only when a cached pass is young enough to be used.
  std::function<std::string()> current_display_signature;
};

CaptureSnapshot build_idle_placeholder(const CaptureSettings& settings,
                                       const IdlePlaceholderInputs& inputs);

}  // namespace vesperly
