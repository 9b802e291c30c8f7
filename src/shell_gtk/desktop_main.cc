#include "shell_gtk/desktop_main.h"

#include <glib-unix.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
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
#include "shell_gtk/gtk_platform.h"
#include "store/database.h"
#include "store/write_queue.h"
#include "platform/process_args.h"
#include "platform/tool_owner.h"

namespace vesperly {
namespace {

constexpr size_t kConfigStackBytes = 8 * 1024 * 1024;
constexpr int kBuildFailureCode = 101;

struct ConfigJob {
  std::shared_ptr<const EmbeddedAssetTable> assets;
  std::shared_ptr<const GeneratedContext> context;
  std::string error;
};

void* build_config(void* data) {
  auto* job = static_cast<ConfigJob*>(data);
  try {
    job->context = std::make_shared<const GeneratedContext>(build_generated_context(job->assets));
  } catch (const std::exception& e) {
    job->error = e.what();
  }
  return nullptr;
}

// The generated context, built on a thread of its own with an 8 MiB stack and joined.
Result<std::shared_ptr<const GeneratedContext>> generated_context_on_own_thread(
    std::shared_ptr<const EmbeddedAssetTable> assets) {
  ConfigJob job{std::move(assets), nullptr, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kConfigStackBytes);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, build_config, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
    std::exit(kBuildFailureCode);
  }
  pthread_setname_np(thread, "gen-context");
  pthread_join(thread, nullptr);
  if (!job.context) return Error{"the generated configuration failed during creation: " + job.error};
  return job.context;
}

// A stop signal quits as the tray's Quit does. glib's handler only writes to a wake-up pipe; this
// runs later on the UI thread, where the quit sequence may take locks and wait for the writer.
struct StopSignal {
  AppHandle app;
  const char* name;
};

gboolean on_stop_signal(gpointer data) {
  const auto* stop = static_cast<const StopSignal*>(data);
  auto flags = stop->app.find<AppRuntimeFlags>();
  // A second signal while the quit runs (Ctrl-C pressed twice) changes nothing.
  if (flags && flags->quitting.load()) return G_SOURCE_CONTINUE;
  std::fprintf(stderr, "[quit] %s: quitting\n", stop->name);
  tray_quit(stop->app);
  return G_SOURCE_CONTINUE;
}

void quit_on_stop_signals(const AppHandle& app) {
  // Owned by the sources, which live as long as the process.
  for (const auto& [number, name] : {std::pair{SIGINT, "SIGINT"}, std::pair{SIGTERM, "SIGTERM"},
                                     std::pair{SIGHUP, "SIGHUP"}}) {
    g_unix_signal_add(number, on_stop_signal, new StopSignal{app, name});
  }
}

[[noreturn]] void restart_program(const AppHandle& app, char** argv) {
  prepare_restart(app);
  app.stop();
  std::fflush(nullptr);
  execv("/proc/self/exe", argv);
  std::fprintf(stderr, "restart failed: %s\n", std::strerror(errno));
  std::_Exit(1);
}

}  // namespace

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
  const auto& updater_settings = (*context)->config.plugins.at("updater");
  register_updater_commands(
      *router, app,
      std::make_shared<Updater>(program_updater_config(
          updater_settings["endpoints"][0].get<std::string>(),
          updater_settings["pubkey"].get<std::string>(), (*context)->config.version)),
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
