// What the loopback bridge answers: the routes, the secret and Host tests, the body rules and the
// native message dispatch, apart from the HTTP transport. A request is routed in two steps: its
// head decides the reply or names the body route (after which the server reads the body within
// the size limit and hands it to the second step; the two steps are declared in
// bridge_route_steps.h).
// Thread-safety: called on the bridge thread; the context's pieces guard themselves.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "activity/activity_block.h"
#include "activity/block_queries.h"
#include "bridge/bridge_response.h"
#include "bridge/extension_transport.h"
#include "bridge_server/bridge_route_steps.h"
#include "platform/app_handle.h"
#include "base/clock.h"
#include "base/result.h"

namespace vesperly {

// What the routes reach; tests replace the clock, the port and the block reader.
struct BridgeContext {
  AppHandle app;
  ExtensionState* state = nullptr;
  const Clock* clock = &system_clock();
  // The listening port: the only port a Host header may name.
  uint16_t port = BRIDGE_PORT;
  // Hands on the stored blocks of a closed range (default: list_local_blocks_range_into on `app`).
  std::function<Status(int64_t since, int64_t until, const BlockSink& out)> blocks_range;
};

// The context of the bridge serving `app` on `port`: the app's extension state, the system clock
// and (blocks_range left empty) the app's stored blocks.
BridgeContext bridge_context_for(const AppHandle& app, uint16_t port);

// The first header named `name` (ASCII case-insensitive), if any.
std::optional<std::string> header_value(const BridgeRequestHead& head, std::string_view name);

// True when some X-Bridge-Secret header matches the current secret (fetched afresh for each).
bool bridge_secret_valid(const BridgeRequestHead& head, BridgeContext& context);

// True when the request names this bridge in exactly one Host header: "127.0.0.1" or
// "localhost" (letter case ignored), with no port or with the listening port. A page reached
// through a rebound DNS name sends its own name and fails.
bool bridge_host_valid(const BridgeRequestHead& head, const BridgeContext& context);

// Whether the extension is handed the block: its source type is exactly "browser".
bool is_browser_block(const ActivityBlock& block);

// Both steps for a request whose body is already at hand (at most BRIDGE_MAX_BODY_BYTES).
BridgeReply answer_bridge_request(const BridgeRequestHead& head, std::string_view body,
                                  BridgeContext& context);

}  // namespace vesperly
