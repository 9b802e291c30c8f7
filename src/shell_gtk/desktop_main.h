// The desktop program's entry: reads the arguments, keeps one instance per user, registers the
// managed state, builds the generated configuration on its own 8 MiB thread, assembles the GTK
// shell with the invoke router, runs the set-up once the loop is ready, runs the loop and ends
// with its code (re-executing itself for the restart code).
// Thread-safety: call once, from the process's main thread.
#pragma once

#include <functional>
#include <memory>

#include "shell/embedded_asset_data.h"
#include "shell/page_invoke.h"
#include "app/setup.h"
#include "platform/app_handle.h"

namespace vesperly {

class GtkShellPlatform;

struct DesktopAssembly {
  // Makes the program's command dispatch for every page call that is not a shell command.
  std::function<ShellCommandHandler(const AppHandle&)> make_program_commands;
  const EmbeddedAssetData* assets = nullptr;
  // Runs on the UI thread after the platform exists and before the set-up (the test seam).
  std::function<void(const AppHandle&, std::shared_ptr<GtkShellPlatform>)> on_platform_ready;
};

int desktop_main(int argc, char** argv, DesktopAssembly assembly);

}  // namespace vesperly
