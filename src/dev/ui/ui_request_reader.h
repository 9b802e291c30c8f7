// Reading one request of a console connection within the read deadline: the HTTP parser
// (Beast's, with the console's limits on the head and the body) fed from the socket until the
// request is whole, the deadline passes or the client goes away. A body of more than 1 MiB
// fails the read with http::error::body_limit. The connection handling that answers it stays
// in ui_server.cc.
// Thread-safety: one call at a time for a socket and its buffer (each connection's own thread).
#pragma once

#include <chrono>

#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "dev/ui/ui_messages.h"

namespace vesperly::dev {

struct UiRead {
  UiRequest request;               // whole when `error` is empty; its head alone after body_limit
  boost::beast::error_code error;  // beast::error::timeout when the deadline passed first
};

// Reads the next request, taking what `buffer` holds from the previous one first. The socket is
// left blocking for the reply.
UiRead read_ui_request(int socket, boost::beast::flat_buffer& buffer,
                       std::chrono::milliseconds deadline);

}  // namespace vesperly::dev
