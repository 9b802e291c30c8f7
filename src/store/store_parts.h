// The store's parts of a runtime, made by the set-up before anything runs: the connection cells
// and the store key's state, the write queue's cell and statistics, the boot snapshot's marks,
// the permission cache and the icon requests.
// Thread-safety: from the set-up, before the runtime's threads.
#pragma once

#include "platform/app_handle.h"

namespace vesperly {

// Installs each part that is not installed already (a test may have put its own in first).
void install_store_parts(const AppHandle& app);

}  // namespace vesperly
