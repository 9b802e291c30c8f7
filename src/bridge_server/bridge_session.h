// One connection of the loopback bridge: reads each request with a proven parser (header and
// body limits, a deadline for every read), refuses framing it does not read, answers through
// the routes, and writes the reply, one request at a time; see bridge_server.h for the server.
// Thread-safety: the connection lives on the thread that runs the socket's io_context.
#pragma once

#include <chrono>
#include <cstdint>

#include <boost/asio/ip/tcp.hpp>

#include "bridge_server/bridge_route_steps.h"

namespace vesperly {

// The longest request head the parser reads (a longer one is answered 400).
inline constexpr uint32_t kBridgeHeaderLimit = 64 * 1024;

// Serves `socket` until the client, a failed read or a reply that ends it closes the
// connection; returns at once, the connection going on through the io_context's handlers.
// `context` must outlive the io_context's run.
void serve_bridge_connection(boost::asio::ip::tcp::socket socket, BridgeContext& context,
                             std::chrono::milliseconds deadline);

}  // namespace vesperly
