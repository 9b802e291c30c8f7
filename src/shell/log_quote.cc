#include "shell/log_quote.h"

#include <fmt/format.h>

#include "base/utf8.h"

namespace vesperly {

std::string quote_for_log(std::string_view text, size_t max_chars) {
  const std::string clean = utf8_sanitize(text);
  std::string out;
  size_t chars = 0;
  for (size_t at = 0; at < clean.size() && chars < max_chars; ++chars) {
    Utf8Step step = decode_utf8_at(clean, at);
    char32_t cp = step.code_point;
    if (cp == '\\') {
      out += "\\\\";
    } else if (cp == '\'') {
      out += "\\'";
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp < 0x20 || cp == 0x7F) {
      out += fmt::format("\\x{:02X}", static_cast<unsigned>(cp));
    } else if ((cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029) {
      out += fmt::format("\\u{{{:04X}}}", static_cast<unsigned>(cp));
    } else {
      out.append(clean, at, step.length);
    }
    at += step.length;
  }
  return out;
}

}  // namespace vesperly
