// vesperly-dev bridge: the loopback bridge as the program runs it (store, write queue, the
// secret in the keychain, the "extension-bridge" thread), for trying it by hand with curl or
// the native messaging host. vesperly-dev manifest: the native messaging manifest document the
// program would write, for a browser profile of one's own.
#include <signal.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include "bridge/native_messaging.h"
#include "bridge_server/bridge_server.h"
#include "dev/commands.h"
#include "store/database.h"
#include "store/write_queue.h"
#include "app/bridge_wiring.h"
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
  // The threads inherit the mask, so the signals reach only the wait below.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  AppHandle app;
  RuntimeStopGuard stop_at_end(app);
  if (Status opened = ensure_db_connections(app); !opened.ok()) {
    std::fprintf(stderr, "vesperly-dev: %s\n", opened.error().c_str());
    return 1;
  }
  if (Status started = start_write_queue(app); !started.ok()) {
    std::fprintf(stderr, "vesperly-dev: %s\n", started.error().c_str());
    return 1;
  }
  install_bridge_services(app);
  if (Status started = start_extension_bridge(app, options); !started.ok()) {
    std::fprintf(stderr, "vesperly-dev: %s\n", started.error().c_str());
    return 1;
  }
  if (seconds >= 0) {
    timespec limit{seconds, 0};
    sigtimedwait(&stop_signals, nullptr, &limit);
  } else {
    int received = 0;
    sigwait(&stop_signals, &received);
  }
  stop_extension_bridge(app);
  flush_write_queue(app);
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
