#include "commands/shell_control.h"

namespace vesperly {

void install_shell_control(const AppHandle& app, std::shared_ptr<ShellControl> control) {
  auto slot = app.managed<ShellControlSlot>();
  auto locked = slot->control.lock("shell_control");
  if (locked.ok()) **locked = std::move(control);
}

Result<std::shared_ptr<ShellControl>> shell_control(const AppHandle& app,
                                                    std::string_view command) {
  auto slot = app.managed<ShellControlSlot>();
  VSP_ASSIGN_OR_RETURN(auto locked, slot->control.lock("shell_control"));
  std::shared_ptr<ShellControl> control = *locked;
  if (!control) return Error{"shell not available: " + std::string(command)};
  return control;
}

}  // namespace vesperly
