// The one capturing process per store: an exclusive lock on "vesperly-agent.sqlite3.capture-lock"
// beside the store, taken when the supervisor first starts and held until the process ends, so
// a second program capturing into the same store is refused instead of storing every block twice.
// Thread-safety: safe from any thread; the held lock is managed state of the application handle.
#pragma once

#include "platform/app_handle.h"
#include "base/result.h"

namespace vesperly {

inline constexpr const char* kCaptureLockFileName = "vesperly-agent.sqlite3.capture-lock";

// Success when this process holds the lock (taken now or earlier). Fails with "capture_lock:
// another Vesperly process is already capturing into {folder}; quit it first" while another
// process holds it, or with the file's error.
Status hold_capture_lock(const AppHandle& app);

// The set-up's part of this unit in the runtime of `app`: the capture lock's state.
void install_capture_lock_part(const AppHandle& app);

}  // namespace vesperly
