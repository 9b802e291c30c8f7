#include "context/text_fold.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <optional>

namespace vesperly {
namespace {

constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes the character at text[at]; `length` gets its byte count (1 for an invalid byte).
char32_t decode(std::string_view text, size_t at, size_t* length) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  *length = 1;
  if (lead < 0x80) return lead;
  size_t count;
  char32_t value;
  if ((lead & 0xE0) == 0xC0) {
    count = 2, value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    count = 3, value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    count = 4, value = lead & 0x07;
  } else {
    return kInvalid;
  }
  if (at + count > text.size()) return kInvalid;
  for (size_t i = 1; i < count; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return kInvalid;
    value = (value << 6) | (byte(at + i) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kMinimum[count] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return kInvalid;
  }
  *length = count;
  return value;
}

void encode(char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The character tables of a UTF-8 locale, opened once and never freed; read-only afterwards.
locale_t unicode_ctype() {
  static const locale_t kLocale = [] {
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8", "UTF-8"}) {
      if (locale_t opened = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0))) {
        return opened;
      }
    }
    return static_cast<locale_t>(0);
  }();
  return kLocale;
}

bool is_letter(char32_t c) {
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  locale_t ctype = unicode_ctype();
  return ctype != static_cast<locale_t>(0) && iswalpha_l(static_cast<wint_t>(c), ctype);
}

char32_t lower_char(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 0x20 : c;
  locale_t ctype = unicode_ctype();
  if (ctype == static_cast<locale_t>(0)) return c;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), ctype));
}

}  // namespace

std::string_view trim_space(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t length;
    char32_t c = decode(text, begin, &length);
    if (c == kInvalid || !is_space(c)) break;
    begin += length;
  }
  size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last character.
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 &&
           end - start < 4) {
      --start;
    }
    size_t length;
    char32_t c = decode(text, start, &length);
    if (c == kInvalid || start + length != end || !is_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) { return trim_space(text).empty(); }

std::vector<std::string_view> split_whitespace(std::string_view text) {
  std::vector<std::string_view> pieces;
  size_t piece_start = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t length;
    char32_t c = decode(text, at, &length);
    if (c != kInvalid && is_space(c)) {
      if (at > piece_start) pieces.push_back(text.substr(piece_start, at - piece_start));
      piece_start = at + length;
    }
    at += length;
  }
  if (text.size() > piece_start) pieces.push_back(text.substr(piece_start));
  return pieces;
}

std::string lower_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::optional<char32_t> previous;
  size_t at = 0;
  while (at < text.size()) {
    size_t length;
    char32_t c = decode(text, at, &length);
    if (c == kInvalid) {
      out.append(text.substr(at, 1));
    } else if (c == 0x130) {
      // Capital I with dot above lower-cases to i followed by the combining dot.
      out += "i\xCC\x87";
    } else if (c == 0x3A3) {
      // Capital sigma ends a word as the final form.
      size_t next_length;
      const bool at_end =
          at + length >= text.size() || !is_letter(decode(text, at + length, &next_length));
      encode(previous && is_letter(*previous) && at_end ? 0x3C2 : 0x3C3, out);
    } else {
      encode(lower_char(c), out);
    }
    previous = c == kInvalid ? std::optional<char32_t>() : std::optional<char32_t>(c);
    at += length;
  }
  return out;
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

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool is_valid_utf8(std::string_view text) {
  size_t at = 0;
  while (at < text.size()) {
    size_t length;
    if (decode(text, at, &length) == kInvalid) return false;
    at += length;
  }
  return true;
}

std::vector<std::string_view> split_at_any(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (true) {
    size_t cut = text.find_first_of(separators, start);
    if (cut == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, cut - start));
    start = cut + 1;
  }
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
