// One call of the web interface as it arrives (command name, JSON arguments, calling window) and
// the way it is answered. Both the single way in and the command dispatch speak these, so they
// stand apart from either.
// Thread-safety: plain values; an InvokeReply is called once, from any thread.
#pragma once

#include <functional>
#include <string>

#include "base/result.h"

namespace vesperly {

struct InvokeCall {
  std::string name;  // command name, exact bytes ("get_projection_state", "plugin:updater|check")
  std::string args_json;     // the JSON argument object as the page sent it ("{}" when none)
  std::string window_label;  // calling window: "main", "agent-status" (or "" outside the shell)
};

using InvokeReply = std::function<void(Result<std::string>)>;  // reply JSON text, or the error text

// A handler the shell registers for a name the command table does not hold (plugin:* commands).
using ShellCommandHandler = std::function<void(InvokeCall, InvokeReply)>;

}  // namespace vesperly
