// `vesperly-dev ui [--assets DIR] [--port N] [--no-runtime]`: serves the built web interface on
// 127.0.0.1 with its calls going through the command surface and the program's DOM events as a
// Server-Sent Events stream, so the pages run in an ordinary browser against the demo home. The
// first line on standard output is the address to open (it carries this run's random token).
// Starts the write queue and, unless --no-runtime, the runtime as the program does; stops on
// SIGINT or SIGTERM the way the program quits.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "dev/commands.h"
#include "dev/ui/ui_server.h"
#include "store/write_queue.h"
#include "app/bridge_wiring.h"
#include "app/capture_wiring.h"
#include "app/system_services_wiring.h"
#include "views/runtime_startup.h"
#include "app/write_queue_wiring.h"
#include "platform/own_program.h"


namespace vesperly::dev {
namespace {

constexpr const char* kUsage = "usage: vesperly-dev ui [--assets DIR] [--port N] [--no-runtime]\n";

}  // namespace

int ui_command(const Args& args) {
  UiServerOptions options;
  options.assets = beside_own_program(VESPERLY_WEB_DIST);
  bool runtime = true;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& flag = args[i];
    if (flag == "--no-runtime") {
      runtime = false;
    } else if ((flag == "--assets" || flag == "--port") && i + 1 < args.size()) {
      const std::string& value = args[++i];
      if (flag == "--assets") {
        options.assets = value;
        continue;
      }
      char* end = nullptr;
      const long port = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || port < 0 || port > 65535) {
        std::fprintf(stderr, "vesperly-dev: ui: --port '%s' is not a port from 0 to 65535\n%s",
                     value.c_str(), kUsage);
        return 2;
      }
      options.port = static_cast<uint16_t>(port);
    } else {
      std::fprintf(stderr, "vesperly-dev: ui: %s '%s'\n%s",
                   flag.rfind("--", 0) == 0 && flag != "--no-runtime"
                       ? "missing value or unknown option"
                       : "unexpected argument",
                   flag.c_str(), kUsage);
      return 2;
    }
  }
  options.token = random_token_hex();

  // Signals are taken by sigwait below; every thread started from here on inherits the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  AppHandle app;
  RuntimeStopGuard stop_at_end(app);
  install_write_queue_services(app);
  install_capture_services(app);
  install_bridge_services(app);
  install_shell_system_services(app);
  auto server = UiServer::start(app, options);
  if (!server.ok()) {
    std::fprintf(stderr, "vesperly-dev: %s\n", server.error().c_str());
    return 1;
  }
  if (Status started = start_write_queue(app); !started.ok()) {
    std::fprintf(stderr, "vesperly-dev: ui: %s\n", started.error().c_str());
    return 1;
  }
  if (runtime) {
    if (Status started = initialize_runtime(app); !started.ok()) {
      std::fprintf(stderr, "vesperly-dev: ui: %s\n", started.error().c_str());
      return 1;
    }
  }
  std::printf("%s\n", (*server)->url().c_str());
  std::fflush(stdout);
  std::fprintf(stderr, "vesperly-dev: ui: serving %s; Ctrl-C stops\n", options.assets.c_str());

  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  std::fprintf(stderr, "vesperly-dev: ui: stopping\n");
  if (runtime) {
    if (Status stopped = app_exit(app); !stopped.ok()) {
      std::fprintf(stderr, "vesperly-dev: ui: %s\n", stopped.error().c_str());
    }
  }
  flush_write_queue(app);
  // Capture, then the server and its connections, then the writer: nothing runs after this.
  app.stop();
  return 0;
}

}  // namespace vesperly::dev
