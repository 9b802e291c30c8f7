// Every reply of the loopback bridge: a status, a compact JSON body (members in ascending byte
// order) and the same six headers in the same order. The request's Origin is echoed only when it
// is an allowed extension origin or a loopback page; anything else gets "http://127.0.0.1".
// Thread-safety: any thread; reads the environment and the browsers' profiles for an extension
// origin (see native_messaging.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace vesperly {

struct BridgeReply {
  uint16_t status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

inline constexpr const char* kBridgeDefaultOrigin = "http://127.0.0.1";

// The value of Access-Control-Allow-Origin for a request's Origin (none: the default).
std::string bridge_allowed_origin(const std::optional<std::string>& origin);

BridgeReply bridge_json_response(uint16_t status, const nlohmann::json& value,
                                 const std::optional<std::string>& origin = std::nullopt);

// A reply whose body is already compact JSON text (a value written in its own member order).
BridgeReply bridge_raw_json_response(uint16_t status, std::string body,
                                     const std::optional<std::string>& origin = std::nullopt);

// {"error": text}, the reply of most refusals.
BridgeReply bridge_error_response(uint16_t status, std::string_view error,
                                  const std::optional<std::string>& origin = std::nullopt);

}  // namespace vesperly
