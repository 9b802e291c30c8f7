// Text primitives of the resolver's tests beyond the base layer's Unicode helpers (base/utf8.h,
// base/unicode_lower.h): blank tests, splitting at white space or at separator bytes, ASCII
// case folding and plain replacement. Invalid UTF-8 is never white space and never fails.
// Thread-safety: pure functions; safe from any thread.
#pragma once

#include "base/strings.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesperly {

// True when the text is empty or only Unicode white space.
bool is_blank(std::string_view text);
// Runs of Unicode white space cut the text; the non-empty pieces in order.
std::vector<std::string_view> split_whitespace(std::string_view text);
// The same pieces one at a time, for a test that needs only the first few: the next piece at or
// after byte `at`, with `at` moved past it; empty once none is left.
std::string_view next_word(std::string_view text, size_t& at);
// At least two such pieces.
bool has_two_words(std::string_view text);

// Appends the list's entries to `text`, one space between entries (none before the first).
void append_space_joined(std::string& text, const std::vector<std::string>& list);
// Lower-cased (unicode_lower), space-joined: the texts, then each list space-joined; an absent
// text or empty list keeps its separating space. The search texts the resolver looks words up in.
std::string lower_space_joined(std::initializer_list<const std::optional<std::string>*> texts,
                               std::initializer_list<const std::vector<std::string>*> lists);

// ASCII letters lower-cased, every other byte unchanged.
std::string ascii_lower(std::string_view text);
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

// Cuts the text at every byte that is one of `separators` (ASCII); empty pieces stay.
std::vector<std::string_view> split_at_any(std::string_view text, std::string_view separators);
// Every occurrence of `from` replaced by `to`, left to right, non-overlapping.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

}  // namespace vesperly
