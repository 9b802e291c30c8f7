#include "bridge_server/bridge_http_text.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/rfc7230.hpp>
#include <boost/beast/http/status.hpp>

namespace vesperly {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;

void append_status_line(std::string& bytes, unsigned status) {
  const char code[] = {static_cast<char>('0' + status / 100 % 10),
                       static_cast<char>('0' + status / 10 % 10),
                       static_cast<char>('0' + status % 10)};
  bytes += "HTTP/1.1 ";
  bytes.append(code, sizeof code);
  bytes += ' ';
  const auto reason = http::obsolete_reason(static_cast<http::status>(status));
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

std::optional<BridgeReply> bridge_framing_refusal(const BridgeParsedHead& request) {
  auto [first, last] = request.equal_range(http::field::transfer_encoding);
  if (first == last) return std::nullopt;
  if (request.version() < 11) {
    return bridge_error_response(400, "Transfer-Encoding in an HTTP/1.0 request");
  }
  size_t codings = 0;
  bool chunked_only = true;
  for (auto field = first; field != last; ++field) {
    for (auto coding : http::token_list{field->value()}) {
      ++codings;
      chunked_only = chunked_only && beast::iequals(coding, "chunked");
    }
  }
  if (codings == 1 && chunked_only) return std::nullopt;
  return bridge_error_response(501, "unsupported Transfer-Encoding");
}

BridgeRequestHead bridge_request_head(const BridgeParsedHead& request,
                                      std::optional<uint64_t> content_length) {
  BridgeRequestHead head;
  head.method = std::string(request.method_string());
  head.target = std::string(request.target());
  for (const auto& field : request) {
    head.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  head.content_length = content_length;
  return head;
}

bool bridge_expects_continue(const BridgeParsedHead& request) {
  auto expect = request.find(http::field::expect);
  return expect != request.end() && beast::iequals(expect->value(), "100-continue");
}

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
