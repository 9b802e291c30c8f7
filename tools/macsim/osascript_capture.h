// The AppleScripts of the capture side, recognised by what they ask for: the frontmost process,
// whether a process runs, the application process list, the window list, the front window's
// document, a browser's front tab, the Spotify player, the screen lock and the input-monitoring
// preflight. Answers come from the simulated desktop (session_desktop.h). Texts taken from
// applications pass through clean_field only when the script calls it, as the real handler would.
// Thread-safety: no process-wide state.
#pragma once

#include <optional>
#include <string>

#include "tools.h"

namespace vesperly::macsim {

// The exit status after answering `script`, or nothing when the script is not one of these.
std::optional<int> answer_capture_script(const Invocation& call, const std::string& script);

}  // namespace vesperly::macsim
