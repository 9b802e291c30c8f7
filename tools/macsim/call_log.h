// The call log: one JSON line per call in MACSIM_HOME/calls.log,
// {"tool":..,"args":[..],"stdin":text or null}, with the tool's secret values masked as "***".
// Thread-safety: each line goes out in one O_APPEND write under a flock; safe across processes.
#pragma once

#include "base/result.h"
#include "tools.h"

namespace vesperly::macsim {

// Appends the call; `tool` (null for a tool that is not simulated) says what to mask.
Status log_call(const Invocation& call, const Tool* tool);

}  // namespace vesperly::macsim
