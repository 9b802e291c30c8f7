// The bridge's listening socket and the connections it accepts, made close-on-exec from the
// moment they exist (socket with SOCK_CLOEXEC, accept4), so no process the program starts (a tool,
// the web view's helpers) ever holds the bridge's port or a client's connection.
// Thread-safety: as the acceptor's own; call from the thread that runs its io_context.
#pragma once

#include <functional>

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

namespace vesperly {

// Opens, binds (with SO_REUSEADDR) and listens on `endpoint`; the first failing step's error.
boost::system::error_code open_cloexec_listener(boost::asio::ip::tcp::acceptor& acceptor,
                                                const boost::asio::ip::tcp::endpoint& endpoint);

using CloexecAcceptHandler =
    std::function<void(boost::system::error_code, boost::asio::ip::tcp::socket)>;

// Accepts one connection as async_accept does; the handler runs once, on the io_context.
void async_accept_cloexec(boost::asio::ip::tcp::acceptor& acceptor, CloexecAcceptHandler handler);

}  // namespace vesperly
