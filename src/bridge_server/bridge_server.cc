// The bridge thread's event loop: binds the listener, accepts connections and hands each to a
// session, and looks at the stop flag every 100 ms; the thread's ownership is bridge_thread.cc's.
#include "bridge_server/bridge_server.h"

#include <cstdio>
#include <string>
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "bridge_server/bridge_session.h"
#include "bridge_server/cloexec_acceptor.h"

namespace vesperly {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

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
  server.context = bridge_context_for(app, port);
  if (options.adjust_context) options.adjust_context(server.context);
  if (options.on_listening) options.on_listening(port);
  accept_next(server);
  watch_stop_flag(server);
  server.io.run();
}

}  // namespace vesperly
