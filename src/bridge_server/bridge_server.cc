#include "bridge_server/bridge_server.h"

#include <pthread.h>

#include <cstdio>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "bridge/bridge_secret.h"
#include "bridge/extension_state.h"
#include "bridge_server/bridge_session.h"
#include "bridge_server/cloexec_acceptor.h"
#include "base/guarded.h"

namespace vesperly {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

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

struct Server {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  asio::steady_timer stop_timer{io};
  BridgeControlState control;
  BridgeContext context;
  std::chrono::milliseconds deadline;
};

void accept_next(Server& server) {
  async_accept_cloexec(server.acceptor, [&server](boost::system::error_code ec, tcp::socket socket) {
    if (!server.acceptor.is_open()) return;
    if (!ec) {
      boost::system::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      serve_bridge_connection(std::move(socket), server.context, server.deadline);
    }
    accept_next(server);
  });
}

void watch_stop_flag(Server& server) {
  server.stop_timer.expires_after(BRIDGE_RECV_TIMEOUT_MS);
  server.stop_timer.async_wait([&server](boost::system::error_code) {
    if (bridge_stop_requested(server.control)) {
      std::fprintf(stderr, "[bridge] shutting down\n");
      boost::system::error_code ignored;
      server.acceptor.close(ignored);
      server.io.stop();
      return;
    }
    watch_stop_flag(server);
  });
}

}  // namespace

void run_extension_bridge(const AppHandle& app, BridgeControlState control,
                          BridgeServerOptions options) {
  const std::string address = "127.0.0.1:" + std::to_string(options.port);
  Server server;
  server.control = std::move(control);
  server.deadline = options.read_deadline;
  boost::system::error_code ec;
  tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), options.port);
  ec = open_cloexec_listener(server.acceptor, endpoint);
  if (ec) {
    std::fprintf(stderr, "[bridge] failed to bind %s: %s\n", address.c_str(), ec.message().c_str());
    return;
  }
  const uint16_t port = server.acceptor.local_endpoint().port();
  std::fprintf(stderr, "[bridge] listening on 127.0.0.1:%u\n", static_cast<unsigned>(port));
  server.context.app = app;
  server.context.state = &extension_state(app);
  server.context.port = port;
  if (options.adjust_context) options.adjust_context(server.context);
  if (options.on_listening) options.on_listening(port);
  accept_next(server);
  watch_stop_flag(server);
  server.io.run();
}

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
