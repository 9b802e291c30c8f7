#include "context/text_fold.h"

#include "base/unicode_lower.h"
#include "base/utf8.h"

namespace vesperly {

bool is_blank(std::string_view text) { return trim_unicode_white_space(text).empty(); }

std::vector<std::string_view> split_whitespace(std::string_view text) {
  std::vector<std::string_view> pieces;
  size_t at = 0;
  for (std::string_view word = next_word(text, at); !word.empty(); word = next_word(text, at)) {
    pieces.push_back(word);
  }
  return pieces;
}

std::string_view next_word(std::string_view text, size_t& at) {
  size_t start = at;
  while (at < text.size()) {
    const Utf8Step step = decode_utf8_at(text, at);
    if (step.valid && is_unicode_white_space(step.code_point)) {
      if (at > start) {
        const std::string_view word = text.substr(start, at - start);
        at += step.length;
        return word;
      }
      start = at + step.length;
    }
    at += step.length;
  }
  return start < text.size() ? text.substr(start) : std::string_view();
}

bool has_two_words(std::string_view text) {
  size_t at = 0;
  return !next_word(text, at).empty() && !next_word(text, at).empty();
}

void append_space_joined(std::string& text, const std::vector<std::string>& list) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) text += ' ';
    text += list[i];
  }
}

std::string lower_space_joined(std::initializer_list<const std::optional<std::string>*> texts,
                               std::initializer_list<const std::vector<std::string>*> lists) {
  std::string text;
  text.reserve(256);
  bool first = true;
  for (const std::optional<std::string>* piece : texts) {
    if (!first) text += ' ';
    first = false;
    if (*piece) text += **piece;
  }
  for (const std::vector<std::string>* list : lists) {
    if (!first) text += ' ';
    first = false;
    append_space_joined(text, *list);
  }
  return unicode_lower(text);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
  }
  return out;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 0x20);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 0x20);
    if (x != y) return false;
  }
  return true;
}

std::vector<std::string_view> split_at_any(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> pieces;
  // The sets are one or two bytes: compared in place, where find_first_of would search the set
  // once for every byte of the text.
  const auto is_separator = [separators](char c) {
    for (char s : separators) {
      if (s == c) return true;
    }
    return false;
  };
  size_t start = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    if (!is_separator(text[at])) continue;
    pieces.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  size_t start = 0;
  while (true) {
    size_t at = text.find(from, start);
    if (at == std::string_view::npos) break;
    out.append(text.substr(start, at - start));
    out.append(to);
    start = at + from.size();
  }
  out.append(text.substr(start));
  return out;
}

}  // namespace vesperly
