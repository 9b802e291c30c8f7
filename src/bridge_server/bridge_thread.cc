// The bridge thread's ownership: set-up starts the "extension-bridge" thread once a handle,
// registers its stop control, and the quit sequence raises the flag and joins it; the event loop
// the thread runs is bridge_server.cc's, so this unit compiles no Asio.
#include "bridge_server/bridge_server.h"

#include <pthread.h>

#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "base/guarded.h"
#include "bridge/bridge_secret.h"

namespace vesperly {
namespace {

// The thread a handle owns, with the control it was started with.
struct ExtensionBridgeThread {
  struct Owned {
    bool started = false;
    std::thread thread;
    BridgeControlState control;
  };
  // Guards `owned`; held to start or take the thread, never while joining it.
  Guarded<Owned> owned{LockRank::kBridgeServer};
};

// Raises the thread's stop flag and joins it; nothing when it was never started or is joined.
void stop_bridge_thread(ExtensionBridgeThread& runtime) {
  std::thread thread;
  {
    auto owned = runtime.owned.lock("stop_extension_bridge");
    if (!owned.ok()) return;
    request_bridge_stop((*owned)->control);
    thread = std::move((*owned)->thread);
  }
  if (thread.joinable()) thread.join();
}

}  // namespace

Status start_extension_bridge(const AppHandle& app, BridgeServerOptions options) {
  // Without a secret (the random source failed) the protected routes stay closed and nothing is
  // stored; a later call of current_bridge_secret tries again.
  if (std::string secret = current_bridge_secret(app); !secret.empty()) {
    store_bridge_secret_in_keychain(secret);
  }
  return start_extension_bridge(app, BridgeControlState{}, std::move(options));
}

Status start_extension_bridge(const AppHandle& app, BridgeControlState control,
                              BridgeServerOptions options) {
  auto runtime = app.managed<ExtensionBridgeThread>();
  auto owned = runtime->owned.lock("start_extension_bridge");
  if (!owned.ok()) return Error{owned.error()};
  if ((*owned)->started) return Ok();
  try {
    (*owned)->thread = std::thread([app, control, options = std::move(options)]() mutable {
      pthread_setname_np(pthread_self(), "extension-bridg");
      run_extension_bridge(app, std::move(control), std::move(options));
    });
  } catch (const std::system_error&) {
    return Error{"failed to spawn extension bridge thread"};
  }
  (*owned)->started = true;
  (*owned)->control = control;
  app.manage(std::make_shared<BridgeControlState>(control));
  app.runtime().on_stop(StopStage::kBridgeAndViews, [runtime] { stop_bridge_thread(*runtime); });
  return Ok();
}

void stop_extension_bridge(const AppHandle& app) {
  stop_bridge_thread(*app.managed<ExtensionBridgeThread>());
}

void install_extension_bridge_part(const AppHandle& app) {
  app.install_part<ExtensionBridgeThread>();
}

}  // namespace vesperly
