#include "app/status_wiring.h"

#include "shell/launch_agent.h"
#include "views/agent_status.h"

namespace vesperly {

void install_shell_status_probes(const AppHandle& app) {
  install_agent_shell_probes(app, {launch_agent_loaded});
}

}  // namespace vesperly
