#include "host/request_id.h"

#include <map>
#include <utility>

#include <nlohmann/json.hpp>

namespace vesperly {

std::optional<std::string> text_member_of(std::string_view payload, std::string_view name) {
  // The same JSON type as the echo's, so this unit instantiates one.
  nlohmann::ordered_json message = nlohmann::ordered_json::parse(payload, nullptr, false);
  if (!message.is_object()) return std::nullopt;
  auto it = message.find(name);
  if (it == message.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::string> request_id_of(std::string_view payload) {
  return text_member_of(payload, "requestId");
}

std::string attach_request_id(std::string_view reply, const std::string& request_id) {
  nlohmann::ordered_json value = nlohmann::ordered_json::parse(reply, nullptr, false);
  if (!value.is_object()) return std::string(reply);
  std::map<std::string, nlohmann::ordered_json> members;
  for (auto& [key, member] : value.items()) members[key] = std::move(member);
  members["requestId"] = request_id;
  std::string out = "{";
  for (const auto& [key, member] : members) {
    if (out.size() > 1) out += ",";
    out += nlohmann::ordered_json(key).dump() + ":" +
           member.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  }
  return out + "}";
}

}  // namespace vesperly
