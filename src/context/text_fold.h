// Text primitives of the resolver's tests: trimming Unicode white space, full lower-casing, ASCII
// case folding, UTF-8 validity and plain splitting. Bytes that are not valid UTF-8 pass through
// unchanged (never white space, never case-mapped), so no outside text makes these fail.
// Thread-safety: pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vesperly {

// Without leading and trailing Unicode white space (the White_Space property).
std::string_view trim_space(std::string_view text);
// True when the text is empty or only Unicode white space.
bool is_blank(std::string_view text);
// Runs of Unicode white space cut the text; the non-empty pieces in order.
std::vector<std::string_view> split_whitespace(std::string_view text);

// Full Unicode lower-casing (one character may become two, as U+0130 does).
std::string lower_text(std::string_view text);
// ASCII letters lower-cased, every other byte unchanged.
std::string ascii_lower(std::string_view text);
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

bool contains(std::string_view text, std::string_view part);
bool is_valid_utf8(std::string_view text);

// Cuts the text at every byte that is one of `separators` (ASCII); empty pieces stay.
std::vector<std::string_view> split_at_any(std::string_view text, std::string_view separators);
// Every occurrence of `from` replaced by `to`, left to right, non-overlapping.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

}  // namespace vesperly
