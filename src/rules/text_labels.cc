#include "rules/text_labels.h"

#include <algorithm>

#include "base/unicode_lower.h"
#include "base/utf8.h"

namespace vesperly {

std::vector<std::string> retain_distinct_labels(std::vector<std::string> labels,
                                                std::string_view reference) {
  const std::string lower_reference = unicode_lower(reference);
  std::erase_if(labels, [&](const std::string& label) {
    const std::string lower = unicode_lower(label);
    if (lower.find(lower_reference) != std::string::npos) return true;  // also covers equality
    return lower.size() >= 3 && lower_reference.find(lower) != std::string::npos;
  });
  return labels;
}

std::string trim_bracketed_suffix(std::string_view text, char open, char close) {
  const std::string_view trimmed = trim_unicode_white_space_end(text);
  if (trimmed.empty() || trimmed.back() != close) return std::string(trimmed);
  const size_t opening = trimmed.rfind(open);
  if (opening == std::string_view::npos || opening == trimmed.size() - 1) {
    return std::string(trimmed);
  }
  const std::string_view inside = trimmed.substr(opening + 1, trimmed.size() - opening - 2);
  const bool digits =
      std::all_of(inside.begin(), inside.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits) return std::string(trimmed);
  return std::string(trim_unicode_white_space_end(trimmed.substr(0, opening)));
}

}  // namespace vesperly
