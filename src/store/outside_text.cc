#include "store/outside_text.h"

#include "base/utf8.h"

namespace vesperly {

std::string clean_outside_text(std::string_view text, size_t max_bytes) {
  std::string out;
  out.reserve(std::min(text.size(), max_bytes));
  for (size_t at = 0; at < text.size();) {
    const Utf8Step step = decode_utf8_at(text, at);
    const char32_t c = step.code_point;
    const bool control = c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0);
    if (!control) {
      const size_t before = out.size();
      append_utf8(out, c);
      if (out.size() > max_bytes) {
        out.resize(before);
        break;
      }
    }
    at += step.length;
  }
  return out;
}

}  // namespace vesperly
