// A block's metadata as a JSON value: set from a value, read back, one member's text, and the
// interaction evidence read from its text. Apart from the row reading, which then compiles no
// JSON library.
#include "activity/activity_block.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "activity/interaction_evidence.h"
#include "base/canonical_json.h"
#include "base/json_text.h"

namespace vesperly {
namespace {

using nlohmann::json;

std::optional<std::string> string_member(const json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::optional<Shared<json>> interaction_evidence_of(std::string_view text) {
  auto value = checked_canonical_value(text);
  if (!value) return std::nullopt;
  return Shared<json>(std::move(*value));
}

void set_block_metadata(ActivityBlock& block, const json& value) {
  block.metadata_json = json_text(value);
}

std::optional<json> block_metadata_value(const ActivityBlock& block) {
  if (!block.metadata_json) return std::nullopt;
  json parsed = parse_json_text(*block.metadata_json);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

std::optional<std::string> block_metadata_text(const ActivityBlock& block, std::string_view name) {
  if (!block.metadata_json) return std::nullopt;
  std::vector<JsonMemberSpan> members;
  if (is_canonical_json(*block.metadata_json, &members)) {
    auto span = find_member_span(members, name);
    return span ? canonical_string_value(*span) : std::nullopt;
  }
  auto value = block_metadata_value(block);
  if (!value || !value->is_object()) return std::nullopt;
  return string_member(*value, std::string(name).c_str());
}

}  // namespace vesperly
