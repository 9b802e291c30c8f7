// Echoing a caller's text in an error or a log line: cut to its first 80 characters, then every
// control character, line separator, backslash and apostrophe escaped, so the text can neither
// split a log line nor close the quotes around it.
// Thread-safety: pure functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vesperly {

inline constexpr size_t kEchoedTextChars = 80;

// The first `max_chars` characters (invalid UTF-8 replaced), escaped: "\\", "\'", "\n", "\r",
// "\t", "\xHH" for the other C0 controls and DEL, "\u{HHHH}" for C1 controls and U+2028/U+2029.
std::string quote_for_log(std::string_view text, size_t max_chars = kEchoedTextChars);

}  // namespace vesperly
