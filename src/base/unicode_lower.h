// Full Unicode lower-casing of UTF-8 text without a locale: the single code point mappings of
// the Unicode character database, the one expanding mapping (U+0130 to "i" + U+0307) and the
// final-sigma rule. Invalid bytes become U+FFFD. Thread-safety: pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace vesperly {

// The lower-case mapping of one code point that maps to one code point; itself otherwise.
char32_t simple_lower(char32_t code_point);

// Whether the code point is a cased letter (upper, lower or title case).
bool is_cased(char32_t code_point);

std::string unicode_lower(std::string_view text);

}  // namespace vesperly
