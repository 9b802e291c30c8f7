#include "dev/ui/ui_test_client.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "testing/raw_http_client.h"

namespace vesperly::test {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;

namespace {

// A loopback connection as Beast's synchronous reads and writes take it, on the socket calls
// themselves: one request needs none of Asio's sockets, services or resolver, whose headers
// were most of this file's compile. The end of the stream reads as Asio's socket reports it.
class LoopbackStream {
 public:
  explicit LoopbackStream(uint16_t port) : fd_(connect_loopback(port)) {}
  ~LoopbackStream() { ::close(fd_); }
  LoopbackStream(const LoopbackStream&) = delete;
  LoopbackStream& operator=(const LoopbackStream&) = delete;

  template <class Buffers>
  size_t write_some(const Buffers& buffers, beast::error_code& ec) {
    size_t total = 0;
    const auto end = net::buffer_sequence_end(buffers);
    for (auto it = net::buffer_sequence_begin(buffers); it != end; ++it) {
      net::const_buffer part = *it;
      ssize_t n = 0;
      do {
        n = ::send(fd_, part.data(), part.size(), MSG_NOSIGNAL);
      } while (n < 0 && errno == EINTR);
      if (n < 0) {
        ec.assign(errno, boost::system::system_category());
        return total;
      }
      total += static_cast<size_t>(n);
      if (static_cast<size_t>(n) < part.size()) break;
    }
    return total;
  }
  template <class Buffers>
  size_t write_some(const Buffers& buffers) {
    beast::error_code ec;
    size_t n = write_some(buffers, ec);
    if (ec) throw beast::system_error(ec);
    return n;
  }
  template <class Buffers>
  size_t read_some(const Buffers& buffers, beast::error_code& ec) {
    net::mutable_buffer first = *net::buffer_sequence_begin(buffers);
    ssize_t n = 0;
    do {
      n = ::recv(fd_, first.data(), first.size(), 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) ec.assign(errno, boost::system::system_category());
    if (n == 0 && first.size() > 0) ec = net::error::eof;
    return n > 0 ? static_cast<size_t>(n) : 0;
  }
  template <class Buffers>
  size_t read_some(const Buffers& buffers) {
    beast::error_code ec;
    size_t n = read_some(buffers, ec);
    if (ec) throw beast::system_error(ec);
    return n;
  }

 private:
  int fd_;
};

}  // namespace

UiReply ui_request(uint16_t port, const std::string& host, http::verb method,
                   const std::string& target, const std::string& body, const std::string& token,
                   const std::string& referer,
                   const std::vector<std::pair<std::string, std::string>>& headers) {
  LoopbackStream socket(port);
  http::request<http::string_body> req{method, target, 11};
  req.set(http::field::host, host);
  for (const auto& [name, value] : headers) req.set(name, value);
  if (!token.empty()) req.set("X-Vesperly-Ui-Token", token);
  if (!referer.empty()) req.set(http::field::referer, referer);
  if (!body.empty()) req.set(http::field::content_type, "application/json");
  req.body() = body;
  req.prepare_payload();
  http::write(socket, req);
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(socket, buffer, res);
  return UiReply{res.result_int(), std::string(res[http::field::content_type]), res.body()};
}

}  // namespace vesperly::test
