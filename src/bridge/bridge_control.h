// The bridge thread's stop control: a shared, lock-guarded stop flag that set-up creates with the
// flag down, hands to the bridge thread and registers as managed state; the quit sequence raises
// it. The flag is only ever raised, never lowered.
// Thread-safety: any thread; the flag's lock is held only to test or set it.
#pragma once

#include <memory>

#include "base/guarded.h"

namespace vesperly {

struct BridgeControlState {
  // The stop flag; shared so it lives as long as the bridge thread or the registry holds it.
  std::shared_ptr<Guarded<bool>> stop =
      std::make_shared<Guarded<bool>>(LockRank::kBridgeStop, false);
};

// Raises the stop flag; a poisoned lock leaves it down.
void request_bridge_stop(const BridgeControlState& control);

// True when the flag is raised (false while its lock is poisoned).
bool bridge_stop_requested(const BridgeControlState& control);

}  // namespace vesperly
