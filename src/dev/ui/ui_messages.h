// The console server's HTTP messages: a request as its reader parses it and a reply as its routes
// build it, each with its whole body in one string.
// Thread-safety: plain value types.
#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

namespace vesperly::dev {

using UiRequest = boost::beast::http::request<boost::beast::http::string_body>;
using UiResponse = boost::beast::http::response<boost::beast::http::string_body>;

}  // namespace vesperly::dev
