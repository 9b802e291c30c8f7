// The best piece of a window title, which the resolution takes for the context title when
// nothing better names the window.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "base/strings.h"
#include "base/utf8.h"
#include "context/context_resolution.h"
#include "context/detail_extractors.h"
#include "context/project_paths.h"
#include "context/text_fold.h"
#include "context/window_title.h"
#include "rules/domains.h"

namespace vesperly {
namespace {

size_t char_count(std::string_view text) {
  size_t n = 0;
  for (size_t at = 0; at < text.size(); ++n) at += decode_utf8_at(text, at).length;
  return n;
}

bool has_file_extension(std::string_view piece) {
  const size_t cut = piece.find_last_of("/\\");
  const std::string_view last = cut == std::string_view::npos ? piece : piece.substr(cut + 1);
  const size_t dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view ext = last.substr(dot + 1);
  if (ext.empty() || ext.size() > 8) return false;
  return std::all_of(ext.begin(), ext.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

bool has_ascii_letter(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

}  // namespace

std::optional<std::string> title_hint(const RawAppSnapshot& snapshot) {
  if (!snapshot.window_title) return std::nullopt;
  const std::string collapsed = collapse_whitespace(*snapshot.window_title);
  if (collapsed.empty()) return std::nullopt;
  // Each separator found is replaced in turn, as the order decides overlapping ones; most titles
  // hold one or none, so the collapsed text is copied only when one is found.
  std::string marked;
  std::string_view text = collapsed;
  for (std::string_view separator :
       {" \u2014 ", " \u2013 ", " - ", " | ", " \u2022 ", " \u00b7 ", " \u203a ", " :: "}) {
    if (!contains(text, separator)) continue;
    marked = replace_all(text, separator, "|");
    text = marked;
  }
  const std::string app_key = alnum_lower_key(snapshot.app_name);
  std::optional<std::string> best;
  int best_score = 0;
  std::optional<std::string> last;
  for (size_t start = 0; start <= text.size();) {
    const size_t cut = std::min(text.find('|', start), text.size());
    std::string_view piece = trim_unicode_white_space(text.substr(start, cut - start));
    start = cut + 1;
    if (piece.empty()) continue;
    if ((contains(piece, "/") || contains(piece, "\\")) && !contains(piece, "http")) {
      if ((last = last_path_component(piece))) piece = *last;
    }
    piece = trim_unicode_white_space(piece);
    const std::string key = alnum_lower_key(piece);
    if (key.empty() || key == app_key) continue;
    const int n = static_cast<int>(char_count(piece));
    int score = (n >= 4 && n <= 80) ? 4 : -3;
    if (contains(piece, " ")) score += 3;
    if (has_file_extension(piece)) score -= 3;
    if (is_generic_title_key(key)) score -= 4;
    if (has_ascii_letter(piece)) score += 2;
    score += std::min(n, 24);
    if (score < 1) continue;
    if (!best || score > best_score) {
      best = std::string(piece);
      best_score = score;
    }
  }
  if (best) return best;
  if (alnum_lower_key(collapsed) == app_key || is_generic_title(collapsed)) return std::nullopt;
  return collapsed;
}

}  // namespace vesperly
