#include "dev/ui/ui_test_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace vesperly::test {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

UiReply ui_request(uint16_t port, const std::string& host, http::verb method,
                   const std::string& target, const std::string& body, const std::string& token,
                   const std::string& referer,
                   const std::vector<std::pair<std::string, std::string>>& headers) {
  net::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), port));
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
