#include "shell_gtk/desktop_main.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/deep_links.h"
#include "shell/entry.h"
#include "shell/generated_context.h"
#include "shell/run_events.h"
#include "shell/shell_context.h"
#include "shell/shell_plugins.h"
#include "shell/single_instance.h"
#include "shell/tray.h"
#include "shell/updater.h"
#include "shell/windows.h"
#include "shell_gtk/generated_context_thread.h"
#include "shell_gtk/gtk_platform.h"
#include "shell_gtk/stop_signals.h"
#include "store/database.h"
#include "store/write_queue.h"
#include "platform/process_args.h"
#include "platform/tool_owner.h"

namespace vesperly {

int desktop_main(int argc, char** argv, DesktopAssembly assembly) {
  // Before any thread reads the environment: the tools this run starts carry its name.
  mark_tool_owner();
  std::vector<std::string> args(argv, argv + argc);
  record_process_args(args);
  const bool background = args_select_agent_mode(args);
  AppHandle app;

  // One instance per user: a later launch hands its arguments over and ends.
  auto folder = app_data_dir(app);
  if (!folder.ok()) {
    std::fprintf(stderr, "failed to build the application: %s\n", folder.error().c_str());
    return kBuildFailureCode;
  }
  std::error_code ec;
  auto instance = acquire_single_instance(
      *folder, ForwardedLaunch{args, std::filesystem::current_path(ec).string()});
  if (!instance.ok()) {
    std::fprintf(stderr, "%s\n", instance.error().c_str());
    return 1;
  }
  if (!instance->primary) return 0;

  register_managed_states(app, background);
  set_initial_deep_links(app, deep_link_addresses(args));

  if (assembly.assets == nullptr) {
    std::fprintf(stderr, "the generated configuration failed during creation: no assets\n");
    return kBuildFailureCode;
  }
  auto table = std::make_shared<const EmbeddedAssetTable>(*assembly.assets);
  auto context = generated_context_on_own_thread(table);
  if (!context.ok()) {
    std::fprintf(stderr, "%s\n", context.error().c_str());
    return kBuildFailureCode;
  }

  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "failed to build the application: cannot open the display\n");
    return kBuildFailureCode;
  }

  auto router = std::make_shared<PageInvokeRouter>(
      *context, assembly.make_program_commands ? assembly.make_program_commands(app) : nullptr);
  register_shell_plugins(*router, app, *context);

  GtkPlatformHandlers handlers;
  handlers.on_exit_request = [app](std::optional<int> code) {
    return handle_run_event(app, ExitRequest{code});
  };
  handlers.on_close_request = [](ShellWindow& window) {
    return handle_window_event(window, WindowEventKind::kCloseRequested);
  };
  handlers.on_tray_menu = [app](const std::string& id) { handle_tray_menu_event(app, id); };
  auto platform = std::make_shared<GtkShellPlatform>(app, *context, router, handlers);
  platform->register_scheme();
  install_shell_platform(app, platform);
  register_updater_commands(
      *router, app, std::make_shared<Updater>(program_updater_config((*context)->config)),
      platform);

  (void)instance->primary->listen(app, [app, platform](ForwardedLaunch launch) {
    platform->post_to_ui([app, launch = std::move(launch)] {
      on_second_instance(app, launch.args, launch.cwd);
    });
  });

  if (assembly.on_platform_ready) assembly.on_platform_ready(app, platform);
  quit_on_stop_signals(app);
  platform->post_to_ui([app] {
    Status setup = setup_app(app);
    if (!setup.ok()) {
      std::fprintf(stderr, "Failed to setup app: %s\n", setup.error().c_str());
      std::fflush(nullptr);
      std::_Exit(1);
    }
  });

  const int code = platform->run();
  // The tray's icon files live in a folder of their own that nothing else would remove.
  platform->remove_tray_files();
  if (code == kRestartExitCode) restart_program(app, argv);
  // Capture first, then the bridge and view threads, then the writer once it has committed
  // what was queued: nothing of the runtime runs while the process takes itself down.
  app.stop();
  // What a full disk kept out of the store is lost with the process: no quiet, clean-looking end.
  int exit_code = code;
  if (std::optional<std::string> lost = write_queue_loss_at_stop(app)) {
    std::fprintf(stderr, "%s\n", lost->c_str());
    if (exit_code == 0) exit_code = 1;
  }
  std::fflush(nullptr);
  // Still without exit handlers: the windows and web views are not torn down one by one.
  std::_Exit(exit_code);
}

}  // namespace vesperly
