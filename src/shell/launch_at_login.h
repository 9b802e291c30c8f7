// Launch at login: the LaunchAgent property list that makes launchd start the program at login
// with "--background" (and again after a failure exit), written on enabling and removed on
// disabling. Registration is by the file alone: launchctl is never asked to load or unload it.
// Thread-safety: stateless; no lock guards the file, so of two overlapping calls the later wins.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vesperly {

// "&", "<", ">", the double quote and the apostrophe as their XML entities, "&" first.
std::string escape_plist_xml(std::string_view text);

// The property list's 26 lines for the three (unescaped) paths.
std::string launch_agent_plist_text(std::string_view program_path, std::string_view out_log,
                                    std::string_view err_log);

// The running executable's absolute path as text (invalid UTF-8 replaced); "current_exe: {}".
Result<std::string> current_executable_path();

// Where the program path comes from; tests give another.
using ExecutablePathFn = std::function<Result<std::string>()>;

// Enabling writes the property list (creating the logs and LaunchAgents folders) atomically and
// yields true; disabling removes it when present and yields false. Errors: "HOME not set",
// "current_exe: {}", "mkdir LaunchAgent logs: {}", "mkdir LaunchAgents: {}", "write plist: {}"
// (also for a path holding a character XML 1.0 cannot carry), "remove plist: {}".
Result<bool> set_launch_at_login_blocking(
    bool enabled, const ExecutablePathFn& executable_path = current_executable_path);

// Whether the property list exists (not whether launchd loaded it); "HOME not set".
Result<bool> get_launch_at_login_blocking();

}  // namespace vesperly
