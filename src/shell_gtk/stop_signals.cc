#include "shell_gtk/stop_signals.h"

#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "shell/run_events.h"
#include "shell/shell_state.h"

namespace vesperly {
namespace {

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

}  // namespace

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

}  // namespace vesperly
