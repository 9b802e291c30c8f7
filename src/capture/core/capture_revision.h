// The capture revision: one counter of the runtime whose next value numbers every segment save,
// block flush and device gap handed to the write queue, and which the supervisor's events carry.
// Thread-safety: an atomic; safe from any thread without a lock.
#pragma once

#include <cstdint>

#include "platform/app_handle.h"

namespace vesperly {

// The current value (0 before the first increment).
uint64_t capture_revision(const AppHandle& app);

// Adds 1 and returns the value after the increment.
uint64_t next_capture_revision(const AppHandle& app);

// The set-up's part of this unit in the runtime of `app`: the capture revision.
void install_capture_revision_part(const AppHandle& app);

}  // namespace vesperly
