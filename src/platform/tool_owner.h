// Tools left behind by an earlier run. The program names itself in its own environment
// ("VESPERLY_TOOL_OWNER=<pid>:<start time>"), so every tool it starts, and whatever those tools
// start, carries the name; a later start ends the processes whose named owner no longer runs.
// On Linux a tool also dies with its parent (command_runner), which leaves only what a tool
// itself started; on a platform without that, this is all that ends a killed run's tools.
// Thread-safety: mark_tool_owner changes the environment, so call it before threads start;
// end_orphaned_tools is safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <sys/types.h>

namespace vesperly {

inline constexpr const char* kToolOwnerVariable = "VESPERLY_TOOL_OWNER";

// "<pid>:<start time in clock ticks since boot>" of a running process, or nothing when it is gone.
std::optional<std::string> process_owner_name(pid_t pid);

// Names this process as the owner of the tools it will start.
void mark_tool_owner();

// Sends SIGKILL to every process of this user whose environment names an owner that no longer
// runs (a process with the same pid but another start time is another process). Returns how
// many were signalled.
size_t end_orphaned_tools();

}  // namespace vesperly
