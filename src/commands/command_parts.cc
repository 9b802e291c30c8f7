#include "commands/command_parts.h"

#include "commands/invoke.h"
#include "commands/shell_control.h"
#include "commands/system_services.h"

namespace vesperly {

void install_command_parts(const AppHandle& app) {
  install_shell_commands_part(app);
  app.install_part<ShellControlSlot>();
  app.install_part<SystemServicesSlot>();
}

}  // namespace vesperly
