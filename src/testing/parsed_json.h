// The JSON value of a text, for tests that check a reply or a stored text by its members: parsed
// out of line, so a test file that only reads a reply does not compile the JSON parser itself.
// Thread-safety: safe from any thread.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace vesperly::test {

// Throws the JSON library's parse error for a text that is no JSON, as the library does.
nlohmann::json parsed_json(const std::string& text);

}  // namespace vesperly::test
