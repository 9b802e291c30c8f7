// The program's one copy of the library's JSON parser (json_text.h) and the readers of whole
// texts built on it, alone in their unit: the parser is the costliest code the library has, and
// neither the writers nor the member readers need it.
#include "base/json_text.h"

#include <utility>

#include <nlohmann/json.hpp>

namespace vesperly {

using nlohmann::json;

// What json::parse(text, nullptr, false) does, without the callback form of the tree builder,
// which json::parse compiles beside the plain one though no caller here passes a callback: a
// discarded value for invalid JSON (bad UTF-8 included), and never an exception.
nlohmann::json parse_json_text(std::string_view text) {
  json result;
  auto input = nlohmann::detail::input_adapter(text.data(), text.data() + text.size());
  nlohmann::detail::parser<json, decltype(input)> parser(std::move(input), nullptr,
                                                          /*allow_exceptions_=*/false);
  nlohmann::detail::json_sax_dom_parser<json> builder(result, /*allow_exceptions_=*/false);
  parser.sax_parse(&builder, /*strict=*/true);
  if (builder.is_errored()) return json(json::value_t::discarded);
  return result;
}

std::optional<std::string> compact_json_text(std::string_view text) {
  const json parsed = parse_json_text(text);
  if (parsed.is_discarded()) return std::nullopt;
  return json_text(parsed);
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
