// The program entry's rules that need no platform: which argument selects agent mode, the
// managed states registered before the shell runs, and what a second launch does to the running
// program (bring "main" forward unless it was started as the agent; hand over its addresses).
// Thread-safety: register_managed_states before the event loop; on_second_instance on the UI
// thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/app_handle.h"

namespace vesperly {

// Exactly the 12 characters "--background".
bool is_background_arg(std::string_view arg);
bool args_select_agent_mode(const std::vector<std::string>& args);

// AppRuntimeFlags, AgentWindowState, SharedTrayState, CaptureSupervisorState, in this order.
void register_managed_states(const AppHandle& app, bool background);

// `args` start with the program path; `cwd` is not used.
void on_second_instance(const AppHandle& app, const std::vector<std::string>& args,
                        const std::string& cwd);

}  // namespace vesperly
