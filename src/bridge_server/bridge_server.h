// The loopback bridge's HTTP/1.1 server: one "extension-bridge" thread runs an event loop that
// accepts connections on 127.0.0.1, parses each request with a proven parser (header and body
// limits), and answers through the routes one request at a time. Every read has a deadline, so
// a client that stalls its head or body is answered 400 and closed without holding up others;
// the stop flag is looked at every 100 ms. The thread is owned by the application handle's
// managed state and joined by stop_extension_bridge.
// Thread-safety: start and stop from any thread; the server's own state lives on its thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "bridge/bridge_control.h"
#include "bridge_server/bridge_routes.h"
#include "platform/app_handle.h"
#include "base/result.h"

namespace vesperly {

inline constexpr std::chrono::milliseconds BRIDGE_RECV_TIMEOUT_MS{100};
// Longest wait for a request head, a body, or the sending of a reply.
inline constexpr std::chrono::milliseconds kBridgeReadDeadline{10'000};

struct BridgeServerOptions {
  // 0 binds any free port (tests that run side by side); the routes then accept that port.
  uint16_t port = BRIDGE_PORT;
  std::chrono::milliseconds read_deadline = kBridgeReadDeadline;
  // Replaces the parts of the routes' context a test needs to control (clock, block reader,
  // extension state); the app and port are filled in by the server.
  std::function<void(BridgeContext&)> adjust_context;
  // Called on the bridge thread once the listener is bound, with its port.
  std::function<void(uint16_t)> on_listening;
};

// The thread's body: binds, serves until the stop flag is raised, then returns. A bind failure
// logs "[bridge] failed to bind {}: {}" and returns at once.
void run_extension_bridge(const AppHandle& app, BridgeControlState control,
                          BridgeServerOptions options = {});

// Set-up's bridge step: makes the run's first secret and stores it in the keychain, then starts
// the "extension-bridge" thread and registers its BridgeControlState. A second call while the
// first thread is owned does nothing. Error: "failed to spawn extension bridge thread".
Status start_extension_bridge(const AppHandle& app, BridgeServerOptions options = {});
// Set-up's form: the thread gets the stop control set-up registered, so the quit sequence's flag
// is the thread's; the secret was already stored by set-up's own step, so nothing is stored here.
Status start_extension_bridge(const AppHandle& app, BridgeControlState control,
                              BridgeServerOptions options = {});

// Raises the stop flag and joins the thread (returns at once when none was started).
void stop_extension_bridge(const AppHandle& app);

// The set-up's part of this unit in the runtime of `app`: the bridge thread's cell, not started.
void install_extension_bridge_part(const AppHandle& app);

}  // namespace vesperly
