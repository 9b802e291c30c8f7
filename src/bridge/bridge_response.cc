#include "bridge/bridge_response.h"

#include <algorithm>
#include <utility>

#include "bridge/native_messaging.h"
#include "base/json_text.h"

namespace vesperly {
namespace {

// "http://127.0.0.1" or "http://localhost", alone or followed by ":" and anything.
bool is_loopback_page(std::string_view origin) {
  if (origin.size() < 16) return false;
  std::string_view head = origin.substr(0, 16);
  if (head != "http://127.0.0.1" && head != "http://localhost") return false;
  return origin.size() == 16 || origin[16] == ':';
}

}  // namespace

std::string bridge_allowed_origin(const std::optional<std::string>& origin) {
  if (!origin) return kBridgeDefaultOrigin;
  if (std::optional<std::string> normalized = normalize_extension_origin(*origin)) {
    std::vector<std::string> allowed = native_messaging_allowed_origins();
    if (std::find(allowed.begin(), allowed.end(), *normalized) != allowed.end()) return *origin;
  }
  if (is_loopback_page(*origin)) return *origin;
  return kBridgeDefaultOrigin;
}

BridgeReply bridge_json_response(uint16_t status, const nlohmann::json& value,
                                 const std::optional<std::string>& origin) {
  return bridge_raw_json_response(status, json_text(value), origin);
}

BridgeReply bridge_raw_json_response(uint16_t status, std::string body,
                                     const std::optional<std::string>& origin) {
  BridgeReply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.headers = {
      {"Access-Control-Allow-Origin", bridge_allowed_origin(origin)},
      {"Access-Control-Allow-Methods", "GET, POST, OPTIONS"},
      {"Access-Control-Allow-Headers", "Content-Type, Authorization, X-Bridge-Secret"},
      {"Access-Control-Max-Age", "86400"},
      {"Content-Type", "application/json"},
      {"Vary", "Origin"},
  };
  return reply;
}

BridgeReply bridge_error_response(uint16_t status, std::string_view error,
                                  const std::optional<std::string>& origin) {
  return bridge_raw_json_response(status, JsonObjectWriter().add("error", error).text(), origin);
}

}  // namespace vesperly
