// A bridge reply as the bytes a connection writes, in HTTP/1.1's form as Beast's serializer writes
// it: the status line with the standard reason, the reply's own headers in their order, then
// Content-Length (every status but 204) and Connection, then the body. Apart from the connection,
// and written here rather than through Beast's message and serializer, whose fields' table and
// writers cost more to compile than the rest of the connection.
// The reply's headers must not name Content-Length, Connection or Transfer-Encoding (the bridge's
// replies carry the fixed six of bridge_response.h and block intake's Retry-After).
// Thread-safety: pure functions, any thread.
#pragma once

#include <string>

#include "bridge/bridge_response.h"

namespace vesperly {

// The bytes of `reply` as the bridge answers a request of HTTP version `request_version`
// (10 or 11). An HTTP/1.0 client kept alive is told so with "Connection: keep-alive"; a
// connection that ends with the reply says "Connection: close".
std::string bridge_reply_bytes(BridgeReply reply, bool keep_alive, unsigned request_version);

// The bytes of the bare 400 that answers a request the parser cannot read (no body, the
// connection closed).
std::string bridge_bad_request_bytes();

}  // namespace vesperly
