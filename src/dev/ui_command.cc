// `vesperly-dev ui [--assets DIR] [--port N] [--no-runtime]`: serves the built web interface on
// 127.0.0.1 with its calls going through the command surface and the program's DOM events as a
// Server-Sent Events stream, so the pages run in an ordinary browser against the demo home. The
// first line on standard output is the address to open (it carries this run's random token).
// Starts the write queue and, unless --no-runtime, the runtime as the program does; stops on
// SIGINT, SIGTERM or SIGHUP the way the program quits.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/setup.h"
#include "dev/commands.h"
#include "dev/stop_signals.h"
#include "shell/run_events.h"
#include "dev/ui/ui_server.h"
#include "store/write_queue.h"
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

  StopSignals stop_signals;
  AppHandle app;
  RuntimeStopGuard stop_at_end(app);
  auto server = UiServer::start(app, options);
  if (!server.ok()) {
    std::fprintf(stderr, "vesperly-dev: %s\n", server.error().c_str());
    return 1;
  }
  const ProgramParts parts{.capture = runtime, .views = false, .bridge = false, .shell = false};
  if (Status started = assemble_program(app, parts); !started.ok()) {
    std::fprintf(stderr, "vesperly-dev: ui: %s\n", started.error().c_str());
    return 1;
  }
  std::printf("%s\n", (*server)->url().c_str());
  std::fflush(stdout);
  std::fprintf(stderr, "vesperly-dev: ui: serving %s; Ctrl-C stops\n", options.assets.c_str());

  const char* received = stop_signals.wait();
  std::fprintf(stderr, "vesperly-dev: ui: %s: stopping\n", received);
  // Without the runtime nothing recorded a start, so no clean end is recorded either.
  if (runtime) {
    run_quit_sequence(app);
  } else {
    finish_pending_work(app);
  }
  // Capture, then the server and its connections, then the writer: nothing runs after this.
  app.stop();
  return 0;
}

}  // namespace vesperly::dev
