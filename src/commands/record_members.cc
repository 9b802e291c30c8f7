#include "commands/record_members.h"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commands/json_value_reader.h"

namespace vesperly {
namespace {

using nlohmann::json;

bool skips(const RecordMember& member, const json& value) {
  return value.is_null() && !member.required && !member.refuse_null;
}

}  // namespace

Status read_record_members(const json& value, std::string_view name,
                           std::span<const RecordMember> members, size_t min_array_length,
                           void* record) {
  if (value.is_array()) {
    for (size_t i = 0; i < members.size(); ++i) {
      if (i >= value.size()) {
        if (i >= min_array_length) break;
        return Error{fmt::format("invalid length {}, expected struct {} with {} element{}",
                                 value.size(), name, members.size(),
                                 members.size() == 1 ? "" : "s")};
      }
      const json& element = value[i];
      if (skips(members[i], element)) continue;
      VSP_RETURN_IF_ERROR(members[i].read(element, record));
    }
    if (value.size() > members.size()) {
      return Error{
          fmt::format("invalid length {}, expected fewer elements in array", value.size())};
    }
    return Ok();
  }
  if (!value.is_object()) return invalid_type(value, fmt::format("struct {}", name));
  std::vector<const RecordMember*> by_key;
  for (const RecordMember& m : members) by_key.push_back(&m);
  std::sort(by_key.begin(), by_key.end(),
            [](const RecordMember* a, const RecordMember* b) { return a->key < b->key; });
  for (const RecordMember* m : by_key) {
    auto found = value.find(std::string(m->key));
    if (found == value.end()) continue;
    if (skips(*m, *found)) continue;
    VSP_RETURN_IF_ERROR(m->read(*found, record));
  }
  for (const RecordMember& m : members) {
    if (m.required && !value.contains(std::string(m.key))) {
      return Error{fmt::format("missing field `{}`", m.key)};
    }
  }
  return Ok();
}

Status for_each_json_element(const json& value, const std::function<Status(const json&)>& visit) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  for (const json& element : value) VSP_RETURN_IF_ERROR(visit(element));
  return Ok();
}

}  // namespace vesperly
