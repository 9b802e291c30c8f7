#include "dev/ui/ui_request_reader.h"

#include <poll.h>

#include <cerrno>
#include <cstddef>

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

}  // namespace

// The blocking read would wait on its own however long the client dawdles (a receive time-out
// does not end it), so the socket reads without blocking here and the wait between reads is a
// poll bounded by what is left of the deadline: a client that trickles a byte at a time is cut
// off too.
UiRead read_ui_request(net::ip::tcp::socket& socket, beast::flat_buffer& buffer,
                       std::chrono::milliseconds deadline_after) {
  using std::chrono::steady_clock;
  const steady_clock::time_point deadline = steady_clock::now() + deadline_after;
  http::request_parser<http::string_body> parser;
  parser.header_limit(kRequestHeaderLimit);
  parser.body_limit(kInvokeBodyLimit);
  beast::error_code ec;
  beast::error_code mode;
  socket.non_blocking(true, mode);
  while (!parser.is_done()) {
    http::read_some(socket, buffer, parser, ec);
    if (ec != net::error::would_block && ec != net::error::try_again) {
      if (ec) break;
      continue;
    }
    ec = {};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady_clock::now());
    pollfd ready{socket.native_handle(), POLLIN, 0};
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
  // Replies are written blocking, bounded by the send time-out.
  socket.non_blocking(false, mode);
  return UiRead{parser.release(), ec};
}

}  // namespace vesperly::dev
