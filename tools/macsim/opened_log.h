// MACSIM_HOME/opened.log: what the simulated Mac opened (by `open`, or a System Settings pane
// revealed through osascript), one JSON object a line: {"kind": ..., "target": ...}.
// Thread-safety: appends in one write under an exclusive lock (state.h).
#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"

namespace vesperly::macsim {

Status record_opened(const std::filesystem::path& home, const std::string& kind,
                     const std::string& target);

}  // namespace vesperly::macsim
