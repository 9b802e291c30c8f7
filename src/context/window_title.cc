#include "context/window_title.h"

#include <algorithm>
#include <array>
#include <cstddef>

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
  // NUL is the cut mark, so a title that already holds one is cut there too. The mark is shorter
  // than every separator, so each is replaced within the text itself.
  for (std::string_view separator : kTitleSeparators) {
    size_t from = text.find(separator);
    if (from == std::string::npos) continue;
    size_t to = from;
    while (from != std::string::npos) {
      const size_t next = text.find(separator, from + separator.size());
      text[to++] = '\0';
      const size_t keep_end = next == std::string::npos ? text.size() : next;
      const size_t keep_begin = from + separator.size();
      // Moves left: the bytes are read before any write reaches them.
      std::copy(text.begin() + static_cast<std::ptrdiff_t>(keep_begin),
                text.begin() + static_cast<std::ptrdiff_t>(keep_end),
                text.begin() + static_cast<std::ptrdiff_t>(to));
      to += keep_end - keep_begin;
      from = next;
    }
    text.resize(to);
  }
  std::vector<std::string> segments;
  for (size_t start = 0; start <= text.size();) {
    const size_t cut = std::min(text.find('\0', start), text.size());
    const std::string_view trimmed =
        trim_unicode_white_space(std::string_view(text).substr(start, cut - start));
    if (!trimmed.empty()) segments.emplace_back(trimmed);
    start = cut + 1;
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
