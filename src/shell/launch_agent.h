// The per-user LaunchAgent "com.vesperly.agent": where its property list lives and whether
// launchd has it loaded in the user's gui domain. The probe keeps no answer between calls.
// Thread-safety: stateless; launch_agent_loaded blocks while up to two child processes run.
#pragma once

#include <filesystem>

#include "base/result.h"

namespace vesperly {

inline constexpr const char* kLaunchAgentLabel = "com.vesperly.agent";

// $HOME/Library/LaunchAgents/com.vesperly.agent.plist; "HOME not set" when HOME is unset or not
// valid UTF-8.
Result<std::filesystem::path> launch_agent_plist_path();

// Whether the property list exists; the path's error is passed up.
Result<bool> launch_agent_plist_exists();

// Whether `launchctl print gui/{uid}/com.vesperly.agent` succeeds, the user id from UID (taken as
// it stands) or else `id -u`. Without a user id, or without launchctl, the answer is whether the
// property list exists (false when that cannot be told). Never fails.
bool launch_agent_loaded();

}  // namespace vesperly
