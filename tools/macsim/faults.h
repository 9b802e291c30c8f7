// Fault switches: answers that replace a tool's own, from the environment variable MACSIM_FAULTS
// (consulted first) and MACSIM_HOME/faults.json, both {"TOOL": fault or [faults]}. A fault with a
// "count" applies to that many matching calls; faults.json counts it down under its lock.
// Thread-safety: no process-wide state; the file is locked for each call (see state.h).
#pragma once

#include <optional>
#include <string>

#include "base/result.h"
#include "tools.h"

namespace vesperly::macsim {

struct Fault {
  std::string stdout_text;
  std::string stderr_text;
  int exit_status = 1;
  int sleep_ms = 0;
};

// The first fault that applies to `call`, consuming one use of a counted one in faults.json.
Result<std::optional<Fault>> take_fault(const Invocation& call);

// Sleeps, prints the fault's texts and yields its exit status.
int answer_with_fault(const Fault& fault);

}  // namespace vesperly::macsim
