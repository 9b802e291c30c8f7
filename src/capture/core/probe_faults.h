// What capture's system probes could not read in the latest tick. A probe that fails never fails
// the tick (its fallback applies: an unreadable idle time counts as deep idle), yet a user whose
// work is no longer captured must hear why; the supervisor's status carries the text.
// Thread-safety: any thread; the cell's mutex is a leaf, held only to copy or replace the text.
#pragma once

#include <optional>
#include <string>

#include "platform/app_handle.h"

namespace vesperly {

// Replaces the runtime's probe fault; nothing clears it.
void set_probe_fault(const AppHandle& app, std::optional<std::string> fault);

std::optional<std::string> probe_fault(const AppHandle& app);

// The set-up's part of this unit in the runtime of `app`: the last probe fault.
void install_probe_faults_part(const AppHandle& app);

}  // namespace vesperly
