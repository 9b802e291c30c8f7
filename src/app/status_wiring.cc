#include "app/status_wiring.h"

#include "shell/launch_agent.h"
#include "views/agent_status.h"

namespace vesperly {

void install_shell_status_probes() { install_agent_shell_probes({launch_agent_loaded}); }

}  // namespace vesperly
