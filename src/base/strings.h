// Small text helpers over bytes that every layer uses: containment of one text in another and
// trimming ASCII white space. Prefix and suffix tests are C++20's own (`text.starts_with(p)`).
// Thread-safety: pure functions.
#pragma once

#include <initializer_list>
#include <string_view>

namespace vesperly {

inline bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Whether `text` contains any of `parts` (an array, initializer list or other range of texts).
template <typename Parts>
bool contains_any(std::string_view text, const Parts& parts) {
  for (std::string_view part : parts) {
    if (contains(text, part)) return true;
  }
  return false;
}
inline bool contains_any(std::string_view text, std::initializer_list<std::string_view> parts) {
  return contains_any<std::initializer_list<std::string_view>>(text, parts);
}

// `text` without leading and trailing ASCII white space (" \t\n\v\f\r").
inline std::string_view trim_ascii_space(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

}  // namespace vesperly
