#include "base/utf8.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vesperly {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The allowed range of the second byte after a lead byte (the rest must be 80..BF); this
// excludes overlong forms, surrogates and values past U+10FFFF.
void second_byte_range(unsigned char lead, unsigned char* low, unsigned char* high) {
  *low = 0x80;
  *high = 0xBF;
  if (lead == 0xE0) *low = 0xA0;
  if (lead == 0xED) *high = 0x9F;
  if (lead == 0xF0) *low = 0x90;
  if (lead == 0xF4) *high = 0x8F;
}

}  // namespace

Utf8Step decode_utf8_multibyte(std::string_view text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  size_t need;
  char32_t value;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    value = lead & 0x07;
  } else {
    return {kReplacementCharacter, 1, false};
  }
  unsigned char low, high;
  second_byte_range(lead, &low, &high);
  size_t used = 1;
  for (size_t i = 0; i < need; ++i) {
    if (at + used >= text.size()) return {kReplacementCharacter, used, false};
    const auto byte = static_cast<unsigned char>(text[at + used]);
    const bool fits = i == 0 ? (byte >= low && byte <= high) : is_continuation(byte);
    if (!fits) return {kReplacementCharacter, used, false};
    value = (value << 6) | (byte & 0x3F);
    ++used;
  }
  return {value, used, true};
}

bool is_valid_utf8(std::string_view text) {
  const size_t size = text.size();
  for (size_t at = 0; at < size;) {
    // Stored and reported texts are mostly ASCII (JSON above all): pass over such runs many
    // bytes at a time and decode only the multi-byte sequences.
#if defined(__SSE2__)
    while (at + 64 <= size) {
      const auto* p = reinterpret_cast<const __m128i*>(text.data() + at);
      const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(p), _mm_loadu_si128(p + 1)),
                                       _mm_or_si128(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3)));
      if (_mm_movemask_epi8(any) != 0) break;
      at += 64;
    }
    while (at + 16 <= size) {
      const int high = _mm_movemask_epi8(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at)));
      if (high != 0) {
        at += static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(high)));
        break;
      }
      at += 16;
    }
#endif
    while (at + 8 <= size) {
      uint64_t word;
      std::memcpy(&word, text.data() + at, sizeof word);
      if ((word & 0x8080808080808080ULL) != 0) break;
      at += 8;
    }
    if (at == size) break;
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    const Utf8Step step = decode_utf8_at(text, at);
    if (!step.valid) return false;
    at += step.length;
  }
  return true;
}

std::string utf8_sanitize(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t at = 0; at < text.size();) {
    const Utf8Step step = decode_utf8_at(text, at);
    if (step.valid) {
      out.append(text.substr(at, step.length));
    } else {
      append_utf8(out, kReplacementCharacter);
    }
    at += step.length;
  }
  return out;
}

void append_utf8(std::string& out, char32_t cp) {
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = kReplacementCharacter;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_unicode_white_space_above_ascii(char32_t cp) {
  switch (cp) {
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::string_view trim_unicode_white_space_end(std::string_view text) {
  // An ASCII byte is always a step of its own (an ill-formed sequence stops before it), so a
  // text ending in a visible ASCII character has nothing to trim: most do.
  if (!text.empty()) {
    const auto last = static_cast<unsigned char>(text.back());
    if (last < 0x80 && !is_unicode_white_space(last)) return text;
  }
  size_t end = 0;
  for (size_t at = 0; at < text.size();) {
    const Utf8Step step = decode_utf8_at(text, at);
    at += step.length;
    if (!step.valid || !is_unicode_white_space(step.code_point)) end = at;
  }
  return text.substr(0, end);
}

std::string_view trim_unicode_white_space(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    const Utf8Step step = decode_utf8_at(text, begin);
    if (!step.valid || !is_unicode_white_space(step.code_point)) break;
    begin += step.length;
  }
  return trim_unicode_white_space_end(text.substr(begin));
}

}  // namespace vesperly
