#include "shell/entry.h"

#include "capture/supervisor/supervisor_state.h"
#include "shell/deep_links.h"
#include "shell/shell_state.h"
#include "shell/windows.h"

namespace vesperly {

bool is_background_arg(std::string_view arg) { return arg == "--background"; }

bool args_select_agent_mode(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (is_background_arg(arg)) return true;
  }
  return false;
}

void register_managed_states(const AppHandle& app, bool background) {
  app.manage(std::make_shared<AppRuntimeFlags>(background));
  app.manage(std::make_shared<AgentWindowState>());
  app.manage(std::make_shared<SharedTrayState>());
  app.manage(std::make_shared<CaptureSupervisorCell>(LockRank::kCaptureSupervisor));
}

void on_second_instance(const AppHandle& app, const std::vector<std::string>& args,
                        const std::string& cwd) {
  deliver_deep_links(app, deep_link_addresses(args));
  if (args_select_agent_mode(args)) return;
  (void)show_main_window(app);
}

}  // namespace vesperly
