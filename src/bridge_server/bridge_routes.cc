#include "bridge_server/bridge_routes.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include <nlohmann/json.hpp>

#include "base/json_text.h"
#include "base/payload_fields.h"
#include "activity/block_queries.h"
#include "bridge/auth_token.h"
#include "bridge/block_intake.h"
#include "bridge/bridge_secret.h"
#include "bridge/device_id.h"
#include "bridge/extension_state.h"
#include "bridge_server/enrichment.h"

namespace vesperly {
namespace {

using nlohmann::json;

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

BridgeReply forbidden(const std::optional<std::string>& origin) {
  return bridge_error_response(403, "missing or invalid X-Bridge-Secret", origin);
}

// A member counts only as an integer number that fits 64 signed bits.
std::optional<int64_t> range_member(const json& params, const char* name, const char* fallback,
                                    bool& present) {
  const json* value = nullptr;
  if (params.is_object()) {
    if (auto it = params.find(name); it != params.end()) {
      value = &*it;
    } else if (auto alt = params.find(fallback); alt != params.end()) {
      value = &*alt;
    }
  }
  present = value != nullptr;
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) {
    uint64_t v = value->get<uint64_t>();
    if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(v);
  }
  if (value->is_number_integer()) return value->get<int64_t>();
  return std::nullopt;
}

Status read_blocks(BridgeContext& context, int64_t since, int64_t until, const BlockSink& out) {
  if (context.blocks_range) return context.blocks_range(since, until, out);
  return list_local_blocks_range_into(context.app, since, until, out);
}

BridgeReply browser_blocks_since(const json& params, BridgeContext& context) {
  record_bridge_transport(context.app, *context.state, "native", *context.clock);
  bool present = false;
  int64_t since = range_member(params, "sinceMs", "since", present).value_or(0);
  std::optional<int64_t> until = range_member(params, "untilMs", "until", present);
  if (!until) until = std::max<int64_t>(0, context.clock->now_ms());
  if (since < 1 || *until < since) return bridge_error_response(400, "invalid range");
  // Each block is written as its row is read: a month of them held as a list first would be
  // hundreds of megabytes the reply does not need.
  ActivityBlockListText blocks("{\"blocks\":");
  Status read = read_blocks(context, since, *until, [&](ActivityBlock&& block) {
    return !is_browser_block(block) || blocks.add(block);
  });
  if (!read.ok()) return bridge_error_response(500, read.error());
  // The list was written after the body's start, so a month's reply is not copied once more.
  std::string body = std::move(blocks).finish();
  body += '}';
  return bridge_raw_json_response(200, std::move(body));
}

BridgeReply native_status(BridgeContext& context) {
  record_bridge_transport(context.app, *context.state, "native", *context.clock);
  return bridge_json_response(
      200, json{{"bridgeSecret", current_bridge_secret(context.app, *context.clock)},
                {"connected", true},
                {"deviceId", device_id(context.app)},
                {"hasAuthToken", read_auth_token_from_keychain().has_value()},
                {"platform", "macos"},
                {"version", BRIDGE_VERSION}});
}

BridgeReply native_message(std::string_view body, BridgeContext& context) {
  auto parsed = parse_payload_json(body);
  if (!parsed.ok()) return bridge_error_response(400, "invalid json: " + parsed.error());
  const json& message = parsed.value();
  std::string type;
  if (message.is_object()) {
    if (auto it = message.find("type"); it != message.end() && it->is_string()) {
      type = it->get<std::string>();
    }
  }
  const json* params = &message;
  if (message.is_object()) {
    if (auto it = message.find("data"); it != message.end()) params = &*it;
  }
  if (type == "browser-blocks-since") return browser_blocks_since(*params, context);
  if (type == "auth-token") {
    return bridge_error_response(403, "auth-token is unavailable over HTTP relay");
  }
  if (type == "status") return native_status(context);
  if (type == "enrich" || type == "blocks") {
    record_bridge_transport(context.app, *context.state, "native", *context.clock);
    std::string rewritten = json_text(*params);
    return type == "enrich"
               ? handle_extension_enrich(context.app, *context.state, rewritten, *context.clock)
               : handle_extension_blocks(context.app, *context.state, rewritten, *context.clock);
  }
  return bridge_error_response(400, "unknown type: " + type);
}

}  // namespace

std::optional<std::string> header_value(const BridgeRequestHead& head, std::string_view name) {
  for (const auto& [key, value] : head.headers) {
    if (iequals(key, name)) return value;
  }
  return std::nullopt;
}

bool bridge_secret_valid(const BridgeRequestHead& head, BridgeContext& context) {
  for (const auto& [key, value] : head.headers) {
    if (!iequals(key, "X-Bridge-Secret")) continue;
    if (bridge_secret_matches(current_bridge_secret(context.app, *context.clock), value)) {
      return true;
    }
  }
  return false;
}

bool bridge_host_valid(const BridgeRequestHead& head, const BridgeContext& context) {
  std::optional<std::string> host;
  for (const auto& [key, value] : head.headers) {
    if (!iequals(key, "Host")) continue;
    if (host) return false;
    host = value;
  }
  if (!host) return false;
  std::string_view name = *host;
  std::string_view port;
  if (size_t colon = name.find(':'); colon != std::string_view::npos) {
    port = name.substr(colon + 1);
    name = name.substr(0, colon);
    if (port != std::to_string(context.port)) return false;
  }
  return iequals(name, "127.0.0.1") || iequals(name, "localhost");
}

bool is_browser_block(const ActivityBlock& block) { return block.source_type == "browser"; }

BridgeContext bridge_context_for(const AppHandle& app, uint16_t port) {
  BridgeContext context;
  context.app = app;
  context.state = &extension_state(app);
  context.port = port;
  return context;
}

RouteDecision route_bridge_request(const BridgeRequestHead& head, BridgeContext& context) {
  const std::optional<std::string> origin = header_value(head, "Origin");
  if (head.method == "GET" && head.target == "/ping") {
    return {bridge_json_response(200, json{{"alive", true}}), std::nullopt};
  }
  if (head.method == "OPTIONS") return {bridge_json_response(204, nullptr, origin), std::nullopt};
  if (head.method == "GET" && head.target == "/status") {
    if (bridge_host_valid(head, context) && bridge_secret_valid(head, context)) {
      record_bridge_transport(context.app, *context.state, "http", *context.clock);
      return {bridge_json_response(200, json{{"connected", true},
                                             {"deviceId", device_id(context.app)},
                                             {"platform", "macos"},
                                             {"version", BRIDGE_VERSION}}),
              std::nullopt};
    }
    return {bridge_json_response(200, json{{"alive", true}}, origin), std::nullopt};
  }
  if (!bridge_host_valid(head, context)) {
    return {bridge_error_response(403, "invalid Host header", origin), std::nullopt};
  }
  if (!bridge_secret_valid(head, context)) return {forbidden(origin), std::nullopt};
  std::optional<BodyRoute> route;
  if (head.method == "POST" && head.target == "/enrich") route = BodyRoute::kEnrich;
  if (head.method == "POST" && head.target == "/blocks") route = BodyRoute::kBlocks;
  if (head.method == "POST" && head.target == "/native") route = BodyRoute::kNative;
  if (!route) return {bridge_error_response(404, "not found", origin), std::nullopt};
  if (*route != BodyRoute::kNative) {
    record_bridge_transport(context.app, *context.state, "http", *context.clock);
  }
  if (head.content_length && *head.content_length > BRIDGE_MAX_BODY_BYTES) {
    return {bridge_error_response(413, "request body too large"), std::nullopt};
  }
  return {std::nullopt, route};
}

BridgeReply handle_bridge_body(BodyRoute route, std::string_view body, BridgeContext& context) {
  switch (route) {
    case BodyRoute::kEnrich:
      return handle_extension_enrich(context.app, *context.state, body, *context.clock);
    case BodyRoute::kBlocks:
      return handle_extension_blocks(context.app, *context.state, body, *context.clock);
    case BodyRoute::kNative:
      return native_message(body, context);
  }
  return bridge_error_response(404, "not found");
}

BridgeReply answer_bridge_request(const BridgeRequestHead& head, std::string_view body,
                                  BridgeContext& context) {
  RouteDecision decision = route_bridge_request(head, context);
  if (decision.reply) return std::move(*decision.reply);
  if (body.size() > BRIDGE_MAX_BODY_BYTES) {
    return bridge_error_response(413, "request body too large");
  }
  return handle_bridge_body(*decision.body_route, body, context);
}

}  // namespace vesperly
