#include "desktop/program_assembly.h"

#include <utility>

#include "commands/invoke.h"
#include "commands/shell_control.h"
#include "desktop/shell_control_adapter.h"

namespace vesperly {

const EmbeddedAssetData& web_asset_data();

DesktopAssembly program_assembly() {
  DesktopAssembly assembly;
  // Names the shell does not answer itself (its plugin:* commands, after the grant check) go to
  // the command table; the window and tray commands reach the shell back through ShellControl.
  assembly.make_program_commands = [](const AppHandle& app) -> ShellCommandHandler {
    install_shell_control(app, make_shell_control(app));
    return [app](InvokeCall call, InvokeReply reply) {
      invoke_command(app, std::move(call), std::move(reply));
    };
  };
  assembly.assets = &web_asset_data();
  return assembly;
}

}  // namespace vesperly
