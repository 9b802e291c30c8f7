// The program's one copy of the library's JSON parser (json_text.h) and the readers of whole
// texts built on it, alone in their unit: the parser is the costliest code the library has, and
// neither the writers nor the member readers need it.
#include "base/json_text.h"

#include <nlohmann/json.hpp>

namespace vesperly {

using nlohmann::json;

nlohmann::json parse_json_text(std::string_view text) {
  // Without exceptions the reader yields a discarded value for invalid JSON (bad UTF-8 included).
  return json::parse(text, nullptr, /*allow_exceptions=*/false);
}

bool is_json_object_text(std::string_view text) {
  return parse_json_text(text).is_object();
}

std::optional<std::vector<std::optional<std::string>>> read_json_text_array(std::string_view text) {
  const json parsed = parse_json_text(text);
  if (!parsed.is_array()) return std::nullopt;
  std::vector<std::optional<std::string>> elements;
  elements.reserve(parsed.size());
  for (const json& element : parsed) {
    if (element.is_string()) {
      elements.emplace_back(element.get_ref<const std::string&>());
    } else {
      elements.emplace_back();
    }
  }
  return elements;
}

}  // namespace vesperly
