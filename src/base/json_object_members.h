// A JSON object text's top-level members as texts, for a unit that passes members on (the native
// messaging host's request id echo) without holding the JSON library's values: the members in the
// order they arrived, each value written as json_text writes it with nested members in their
// order. A header of its own, beside json_text.h, as the one reader of ordered values.
// Thread-safety: a pure function and a plain record; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesperly {

// One top-level member: its name, its value's compact text and, when the value is a text, that
// text.
struct JsonMemberText {
  std::string name;
  std::string value_text;
  std::optional<std::string> text;
};

// The members of a JSON object text in the order they arrived, each name once (a repeated name
// keeps its later value); nothing when `text` is no JSON object (invalid JSON and invalid UTF-8
// included).
std::optional<std::vector<JsonMemberText>> read_json_object_members(std::string_view text);

}  // namespace vesperly
