#include "desktop/program_assembly.h"

#include <string>
#include <utility>

#include "bridge/bridge_secret.h"
#include "bridge/native_messaging.h"
#include "bridge_server/bridge_server.h"
#include "commands/invoke.h"
#include "commands/shell_control.h"
#include "desktop/shell_control_adapter.h"
#include "views/icon_threads.h"
#include "views/view_runtimes.h"

namespace vesperly {

const EmbeddedAssetData& web_asset_data();

namespace {

SetupSteps program_setup_steps() {
  SetupSteps steps;
  steps.start_icon_worker = [](const AppHandle& app) { return start_icon_enrichment_worker(app); };
  steps.start_app_bundle_index = [](const AppHandle& app) { return start_app_bundle_index(app); };
  // One start brings up both view threads: the projection is subscribed, rebuilt and sent
  // before "projection-runtime" starts, then "analytics" is subscribed and its thread started.
  steps.start_projection = [](const AppHandle& app) { return start_view_runtimes(app); };
  steps.start_analytics = [](const AppHandle& app) -> Status {
    if (!app.managed<ViewRuntimes>()->running()) return Error{"Failed to start analytics runtime"};
    return Ok();
  };
  steps.store_bridge_secret = [](const AppHandle& app) {
    // Without a secret (the random source failed) nothing is stored; the bridge's protected
    // routes stay closed until a later call makes one.
    if (std::string secret = current_bridge_secret(app); !secret.empty()) {
      store_bridge_secret_in_keychain(secret);
    }
  };
  steps.start_bridge = [](const AppHandle& app, BridgeControlState control) {
    return start_extension_bridge(app, std::move(control));
  };
  steps.write_native_messaging_manifests = [](const AppHandle&) {
    write_native_messaging_manifests();
  };
  return steps;
}

}  // namespace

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
  assembly.setup_steps = program_setup_steps();
  return assembly;
}

}  // namespace vesperly
