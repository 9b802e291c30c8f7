#include "bridge_server/cloexec_acceptor.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>

#include <boost/asio/error.hpp>

namespace vesperly {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

error_code open_cloexec_listener(tcp::acceptor& acceptor, const tcp::endpoint& endpoint) {
  error_code ec;
  const int fd = ::socket(endpoint.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) return error_code(errno, asio::error::get_system_category());
  acceptor.assign(endpoint.protocol(), fd, ec);
  if (ec) {
    ::close(fd);
    return ec;
  }
  acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  // accept4 below must come back at once when a waiting client has gone before it is taken.
  if (!ec) acceptor.non_blocking(true, ec);
  return ec;
}

void async_accept_cloexec(tcp::acceptor& acceptor, CloexecAcceptHandler handler) {
  acceptor.async_wait(tcp::acceptor::wait_read, [&acceptor, handler = std::move(handler)](
                                                    error_code ec) mutable {
    tcp::socket socket(acceptor.get_executor());
    if (ec) {
      handler(ec, std::move(socket));
      return;
    }
    const int fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      if (error == EAGAIN || error == EWOULDBLOCK || error == ECONNABORTED || error == EINTR) {
        async_accept_cloexec(acceptor, std::move(handler));
        return;
      }
      handler(error_code(error, asio::error::get_system_category()), std::move(socket));
      return;
    }
    const tcp::endpoint local = acceptor.local_endpoint(ec);
    if (!ec) socket.assign(local.protocol(), fd, ec);
    if (ec) ::close(fd);
    handler(ec, std::move(socket));
  });
}

}  // namespace vesperly
