// What a bridge connection takes from a request head the parser has read: the routes' view of it,
// whether it asks for 100 Continue, and the framing the bridge refuses to read. Apart from the
// connection's reads so that the fields' walks and token lists are compiled here alone.
// Thread-safety: pure functions, any thread.
#pragma once

#include <cstdint>
#include <optional>

#include "bridge/bridge_response.h"
#include "bridge_server/bridge_parsed_head.h"
#include "bridge_server/bridge_routes.h"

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

}  // namespace vesperly
