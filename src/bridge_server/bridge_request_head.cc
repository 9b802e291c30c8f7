#include "bridge_server/bridge_request_head.h"

#include <cstddef>
#include <string>

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/rfc7230.hpp>

namespace vesperly {

namespace beast = boost::beast;
namespace http = beast::http;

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

}  // namespace vesperly
