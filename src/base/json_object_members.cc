#include "base/json_object_members.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "base/json_text.h"

namespace vesperly {

std::optional<std::vector<JsonMemberText>> read_json_object_members(std::string_view text) {
  // The ordered form, so nested members keep the order they arrived in.
  const nlohmann::ordered_json value = nlohmann::ordered_json::parse(text, nullptr, false);
  if (!value.is_object()) return std::nullopt;
  std::vector<JsonMemberText> members;
  members.reserve(value.size());
  for (const auto& [name, member] : value.items()) {
    JsonMemberText out{name, json_text(member), std::nullopt};
    if (member.is_string()) out.text = member.get<std::string>();
    members.push_back(std::move(out));
  }
  return members;
}

}  // namespace vesperly
