// The bridge's HTTP text apart from its connection's reads and writes: what a connection takes
// from a request head the parser has read (the routes' view of it, whether it asks for 100
// Continue, the framing the bridge refuses to read), and a reply as the bytes it writes. Here so
// that the fields' walks and token lists are compiled in this unit alone.
// A reply's bytes are HTTP/1.1's form as Beast's serializer writes it: the status line with the
// standard reason, the reply's own headers in their order, then Content-Length (every status but
// 204) and Connection, then the body; written here rather than through Beast's message and
// serializer, whose fields' table and writers cost more to compile than the rest of the
// connection. The reply's headers must not name Content-Length, Connection or Transfer-Encoding
// (the bridge's replies carry the fixed six of bridge_response.h and block intake's Retry-After).
// Thread-safety: pure functions, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "bridge/bridge_response.h"
#include "bridge_server/bridge_parsed_head.h"
#include "bridge_server/bridge_route_steps.h"

namespace vesperly {

// Only chunked framing is read. Any other coding, or chunked beneath another, leaves the parser
// with no body, and the body's bytes would be read as the next request on the connection; an
// HTTP/1.0 message cannot carry the field at all. The connection ends with the refusal.
std::optional<BridgeReply> bridge_framing_refusal(const BridgeParsedHead& request);

// The method, target and every header as sent, with the parser's declared length.
BridgeRequestHead bridge_request_head(const BridgeParsedHead& request,
                                      std::optional<uint64_t> content_length);

// True when the first Expect header is "100-continue" (letter case ignored).
bool bridge_expects_continue(const BridgeParsedHead& request);

// The bytes of `reply` as the bridge answers a request of HTTP version `request_version`
// (10 or 11). An HTTP/1.0 client kept alive is told so with "Connection: keep-alive"; a
// connection that ends with the reply says "Connection: close".
std::string bridge_reply_bytes(BridgeReply reply, bool keep_alive, unsigned request_version);

// The bytes of the bare 400 that answers a request the parser cannot read (no body, the
// connection closed).
std::string bridge_bad_request_bytes();

}  // namespace vesperly
