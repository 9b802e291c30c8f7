#include "host/request_id.h"

#include <map>
#include <utility>
#include <vector>

#include "base/json_object_members.h"
#include "base/json_text.h"

namespace vesperly {

std::optional<std::string> text_member_of(std::string_view payload, std::string_view name) {
  std::optional<std::vector<JsonMemberText>> members = read_json_object_members(payload);
  if (!members) return std::nullopt;
  for (JsonMemberText& member : *members) {
    if (member.name == name) return std::move(member.text);
  }
  return std::nullopt;
}

std::optional<std::string> request_id_of(std::string_view payload) {
  return text_member_of(payload, "requestId");
}

std::string attach_request_id(std::string_view reply, const std::string& request_id) {
  std::optional<std::vector<JsonMemberText>> members = read_json_object_members(reply);
  if (!members) return std::string(reply);
  // Member texts by name: the reply's members in ascending byte order.
  std::map<std::string, std::string> sorted;
  for (JsonMemberText& member : *members) {
    sorted[std::move(member.name)] = std::move(member.value_text);
  }
  sorted["requestId"] = json_string_text(request_id);
  std::string out = "{";
  for (const auto& [name, value_text] : sorted) {
    if (out.size() > 1) out += ',';
    append_json_string(name, out);
    out += ':';
    out += value_text;
  }
  return out + "}";
}

}  // namespace vesperly
