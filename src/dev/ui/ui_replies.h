// How the console's server words its replies: the fields every reply carries (its content type,
// no caching, no sniffing, the request's keep-alive and the body's length), the {"error": text}
// form, a reply that closes its connection, and a reply's bytes as they are written.
// Thread-safety: pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

#include <boost/beast/http/status.hpp>

#include "dev/ui/ui_messages.h"

namespace vesperly::dev {

// A reply of `type` with `body`, keeping the request's version and keep-alive.
UiResponse ui_reply(const UiRequest& req, boost::beast::http::status status, std::string_view type,
                    std::string body);
// {"error": text} with `status`, keeping the request's keep-alive.
UiResponse ui_error_reply(const UiRequest& req, boost::beast::http::status status,
                          std::string_view text);
// The reply with its connection closed after it.
UiResponse closing_ui_reply(UiResponse res);

// A reply's bytes: the status line, the fields in the order they were set, the blank line and
// the body. Every reply here carries its Content-Length, so these are the bytes Beast's
// serializer writes for it; writing them as one text spares the connection the serializer, whose
// code is mostly for the chunked and streamed bodies no reply here has.
std::string ui_reply_bytes(const UiResponse& res);

}  // namespace vesperly::dev
