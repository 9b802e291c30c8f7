#include "dev/ui/ui_request_reader.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstddef>

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

namespace vesperly::dev {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;

constexpr size_t kInvokeBodyLimit = 1 << 20;
constexpr size_t kRequestHeaderLimit = 16 * 1024;

// The connection's socket as Beast's reader reads it: one recv a call, which does not wait while
// the socket is non-blocking; no bytes read is the end of the stream.
struct SocketReads {
  int fd;

  // The buffer Beast reads into is always one piece (a flat buffer's free space).
  template <typename Buffers>
  size_t read_some(const Buffers& buffers, beast::error_code& ec) {
    const net::mutable_buffer into = *net::buffer_sequence_begin(buffers);
    ec = {};
    if (into.size() == 0) return 0;
    const ssize_t got = ::recv(fd, into.data(), into.size(), 0);
    if (got == 0) {
      ec = net::error::eof;
      return 0;
    }
    if (got < 0) {
      ec = beast::error_code(errno, beast::system_category());
      return 0;
    }
    return static_cast<size_t>(got);
  }
  template <typename Buffers>
  size_t read_some(const Buffers& buffers) {
    beast::error_code ec;
    const size_t got = read_some(buffers, ec);
    if (ec) throw beast::system_error(ec);
    return got;
  }
};

void set_non_blocking(int fd, bool on) {
  int value = on ? 1 : 0;
  ::ioctl(fd, FIONBIO, &value);
}

}  // namespace

// The blocking read would wait on its own however long the client dawdles (a receive time-out
// does not end it), so the socket reads without blocking here and the wait between reads is a
// poll bounded by what is left of the deadline: a client that trickles a byte at a time is cut
// off too.
UiRead read_ui_request(int socket, beast::flat_buffer& buffer,
                       std::chrono::milliseconds deadline_after) {
  using std::chrono::steady_clock;
  const steady_clock::time_point deadline = steady_clock::now() + deadline_after;
  http::request_parser<http::string_body> parser;
  parser.header_limit(kRequestHeaderLimit);
  parser.body_limit(kInvokeBodyLimit);
  beast::error_code ec;
  set_non_blocking(socket, true);
  SocketReads reads{socket};
  while (!parser.is_done()) {
    http::read_some(reads, buffer, parser, ec);
    if (ec != net::error::would_block && ec != net::error::try_again) {
      if (ec) break;
      continue;
    }
    ec = {};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady_clock::now());
    pollfd ready{socket, POLLIN, 0};
    const int polled = left.count() > 0 ? ::poll(&ready, 1, static_cast<int>(left.count())) : 0;
    if (polled == 0) {
      ec = beast::error::timeout;
      break;
    }
    if (polled < 0 && errno != EINTR) {
      ec = beast::error_code(errno, beast::system_category());
      break;
    }
  }
  // Replies are written blocking.
  set_non_blocking(socket, false);
  return UiRead{parser.release(), ec};
}

}  // namespace vesperly::dev
