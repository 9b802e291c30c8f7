// The two steps that route one request, as the transport sees them: the head's decision (a reply,
// or the body's route) and the body's answer, with the request head they read. The context they
// reach is bridge_routes.h's; a connection holds it by reference only, so its unit does not
// compile the routes' own records.
// Thread-safety: called on the bridge thread; the context's pieces guard themselves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/bridge_response.h"

namespace vesperly {

inline constexpr uint16_t BRIDGE_PORT = 47391;
inline constexpr uint64_t BRIDGE_MAX_BODY_BYTES = 10'485'760;
inline constexpr const char* BRIDGE_VERSION = "1.0.14";

// What the bridge uses of one request's head.
struct BridgeRequestHead {
  std::string method;
  std::string target;  // exactly as sent
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<uint64_t> content_length;
};

struct BridgeContext;

enum class BodyRoute { kEnrich, kBlocks, kNative };

struct RouteDecision {
  std::optional<BridgeReply> reply;    // answer without reading the body
  std::optional<BodyRoute> body_route;  // else: read the body, then handle_bridge_body
};

RouteDecision route_bridge_request(const BridgeRequestHead& head, BridgeContext& context);
BridgeReply handle_bridge_body(BodyRoute route, std::string_view body, BridgeContext& context);

}  // namespace vesperly
