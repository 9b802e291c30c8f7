#include "bridge_server/bridge_reply_bytes.h"

#include <string_view>
#include <utility>

#include <boost/beast/http/status.hpp>

namespace vesperly {
namespace {

void append_status_line(std::string& bytes, unsigned status) {
  const char code[] = {static_cast<char>('0' + status / 100 % 10),
                       static_cast<char>('0' + status / 10 % 10),
                       static_cast<char>('0' + status % 10)};
  bytes += "HTTP/1.1 ";
  bytes.append(code, sizeof code);
  bytes += ' ';
  const auto reason =
      boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(status));
  bytes.append(reason.data(), reason.size());
  bytes += "\r\n";
}

void append_field(std::string& bytes, std::string_view name, std::string_view value) {
  bytes.append(name);
  bytes += ": ";
  bytes.append(value);
  bytes += "\r\n";
}

}  // namespace

std::string bridge_reply_bytes(BridgeReply reply, bool keep_alive, unsigned request_version) {
  std::string bytes;
  append_status_line(bytes, reply.status);
  for (const auto& [name, value] : reply.headers) append_field(bytes, name, value);
  const bool has_body = reply.status != 204;
  if (has_body) append_field(bytes, "Content-Length", std::to_string(reply.body.size()));
  // An HTTP/1.1 client keeps the connection unless told otherwise; an HTTP/1.0 client takes a
  // reply without the token as the end of the connection and would wait for a close that never
  // comes.
  if (!keep_alive) {
    append_field(bytes, "Connection", "close");
  } else if (request_version < 11) {
    append_field(bytes, "Connection", "keep-alive");
  }
  bytes += "\r\n";
  if (has_body) bytes += reply.body;
  return bytes;
}

std::string bridge_bad_request_bytes() {
  std::string bytes;
  append_status_line(bytes, 400);
  append_field(bytes, "Connection", "close");
  append_field(bytes, "Content-Length", "0");
  bytes += "\r\n";
  return bytes;
}

}  // namespace vesperly
