#include "context/window_title.h"

#include <array>

#include "base/strings.h"
#include "base/unicode_lower.h"
#include "base/utf8.h"
#include "context/text_fold.h"
#include "rules/domains.h"
#include "rules/text_labels.h"

namespace vesperly {
namespace {

constexpr std::array<std::string_view, 8> kTitleSeparators = {
    " \u2014 ", " \u2013 ", " - ", " | ", " \u2022 ", " \u00b7 ", " \u203a ", " :: "};

constexpr std::array<std::string_view, 8> kGenericTitles = {
    "", "home", "inbox", "newtab", "welcome", "untitled", "dashboard", "newwindow"};

}  // namespace

std::vector<std::string> split_window_title(std::string_view title) {
  std::string text;
  text.reserve(title.size());
  size_t at = 0;
  for (std::string_view word = next_word(title, at); !word.empty(); word = next_word(title, at)) {
    if (!text.empty()) text += ' ';
    text += word;
  }
  // NUL is the cut mark, so a title that already holds one is cut there too.
  for (std::string_view separator : kTitleSeparators) {
    if (contains(text, separator)) text = replace_all(text, separator, std::string_view("\0", 1));
  }
  std::vector<std::string> segments;
  for (std::string_view piece : split_at_any(text, std::string_view("\0", 1))) {
    std::string_view trimmed = trim_unicode_white_space(piece);
    if (!trimmed.empty()) segments.emplace_back(trimmed);
  }
  return segments;
}

std::optional<std::string> first_segment_not_app_name(const std::vector<std::string>& segments,
                                                      std::string_view app_name_lower) {
  for (const std::string& segment : segments) {
    const std::string lower = unicode_lower(segment);
    if (lower == app_name_lower || contains(lower, app_name_lower)) continue;
    if (lower.size() >= 3 && contains(app_name_lower, lower)) continue;
    return segment;
  }
  return std::nullopt;
}

std::vector<std::string> title_segments_without_app(const RawAppSnapshot& snapshot) {
  if (!snapshot.window_title) return {};
  return retain_distinct_labels(split_window_title(*snapshot.window_title), snapshot.app_name);
}

bool is_generic_title(std::string_view title) { return is_generic_title_key(alnum_lower_key(title)); }

bool is_generic_title_key(std::string_view key) {
  for (std::string_view generic : kGenericTitles) {
    if (key == generic) return true;
  }
  return false;
}

}  // namespace vesperly
