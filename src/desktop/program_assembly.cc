#include "desktop/program_assembly.h"

#include "desktop/interim_commands.h"

namespace vesperly {

const EmbeddedAssetData& web_asset_data();

DesktopAssembly program_assembly() {
  DesktopAssembly assembly;
  // The page's calls: the command dispatch (invoke_command) takes this place once it is linked.
  assembly.make_program_commands = interim_program_commands;
  assembly.assets = &web_asset_data();
  // The start functions owned by other subsystems fill these slots; empty ones log "not wired".
  assembly.setup_steps = SetupSteps{};
  return assembly;
}

}  // namespace vesperly
