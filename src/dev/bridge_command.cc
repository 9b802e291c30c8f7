// vesperly-dev bridge: the loopback bridge as the program runs it (store, write queue, the
// secret in the keychain, the "extension-bridge" thread), for trying it by hand with curl or
// the native messaging host. vesperly-dev manifest: the native messaging manifest document the
// program would write, for a browser profile of one's own.
#include <cstdio>
#include <chrono>
#include <utility>
#include <filesystem>
#include <string>

#include "bridge/native_messaging.h"
#include "bridge_server/bridge_server.h"
#include "dev/commands.h"
#include "store/database.h"
#include "store/write_queue.h"
#include "app/setup.h"
#include "dev/stop_signals.h"
#include "shell/run_events.h"
#include "platform/own_program.h"

namespace vesperly::dev {

int bridge_command(const Args& args) {
  BridgeServerOptions options;
  long seconds = -1;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--port" && i + 1 < args.size()) {
      options.port = static_cast<uint16_t>(std::stoul(args[++i]));
    } else if (args[i] == "--seconds" && i + 1 < args.size()) {
      seconds = std::stol(args[++i]);
    } else {
      std::fprintf(stderr, "usage: vesperly-dev bridge [--port N] [--seconds S]\n");
      return 2;
    }
  }
  StopSignals stop_signals;
  AppHandle app;
  RuntimeStopGuard stop_at_end(app);
  // The program's bridge with its secret and manifests, on the port asked for; no capture.
  SetupSteps steps = program_setup_steps();
  steps.start_bridge = [options](const AppHandle& app, BridgeControlState control) {
    return start_extension_bridge(app, std::move(control), options);
  };
  const ProgramParts parts{.capture = false, .views = false, .bridge = true, .shell = false};
  if (Status started = assemble_program(app, parts, steps); !started.ok()) {
    std::fprintf(stderr, "vesperly-dev: %s\n", started.error().c_str());
    return 1;
  }
  const char* received = seconds >= 0 ? stop_signals.wait_for(std::chrono::seconds(seconds))
                                      : stop_signals.wait();
  if (received != nullptr) std::fprintf(stderr, "vesperly-dev: bridge: %s: stopping\n", received);
  // No capture ran, so no clean end is recorded; the accepted blocks are stored all the same.
  finish_pending_work(app);
  return 0;
}

int manifest_command(const Args& args) {
  std::filesystem::path host;
  if (args.size() == 2 && args[0] == "--host") {
    host = args[1];
  } else if (args.empty()) {
    auto located = locate_native_messaging_host(own_program_path().value_or(std::filesystem::path()));
    if (!located) {
      std::fprintf(stderr, "vesperly-dev: no %s beside this program\n", kNativeHostProgram);
      return 1;
    }
    host = *located;
  } else {
    std::fprintf(stderr, "usage: vesperly-dev manifest [--host PATH]\n");
    return 2;
  }
  std::string document = native_messaging_manifest(native_messaging_allowed_origins(), host);
  std::fwrite(document.data(), 1, document.size(), stdout);
  return 0;
}

}  // namespace vesperly::dev
