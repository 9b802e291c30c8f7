// The windows of the last sampling pass that found any, kept so that a tick which skips the
// pass (the user is away) can still say what was on screen, as long as the screens are the same
// and the pass is recent. One instance is shared by every tick of an application.
// Thread-safety: safe from any thread; the mutex is held only to copy or replace the pass.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/guarded.h"
#include "metadata/visible_context.h"

namespace vesperly {

struct VisibleContextsPass {
  std::string display_signature;
  std::vector<VisibleContextSummary> windows;
  int64_t captured_at_ms = 0;
};

class VisibleContextsCache {
 public:
  // Replaces the whole pass; skipped when the lock is poisoned.
  void store(VisibleContextsPass pass);
  // A copy of the pass, nothing when none was stored or the lock is poisoned.
  std::optional<VisibleContextsPass> latest();

 private:
  // visible_contexts_cache: the last pass with windows. Never held with another capture lock.
  Guarded<std::optional<VisibleContextsPass>> pass_{LockRank::kVisibleContexts};
};

}  // namespace vesperly
