// UTF-8 as it arrives from tools, pages and the database: bytes that may not be valid. Decoding
// replaces each invalid sequence (its maximal ill-formed subpart) by U+FFFD and never fails.
// Also the Unicode white-space test and trimming. Thread-safety: pure functions, any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vesperly {

constexpr char32_t kReplacementCharacter = 0xFFFD;

// One decoded code point and the bytes it took; an invalid sequence decodes as U+FFFD with
// valid == false and length covering its maximal ill-formed subpart (at least 1).
struct Utf8Step {
  char32_t code_point;
  size_t length;
  bool valid;
};

// Decodes the sequence starting at byte `at` (which must be < text.size()). Texts are mostly
// ASCII and the scanners call this per byte, so that case is decided here, inline.
Utf8Step decode_utf8_multibyte(std::string_view text, size_t at);
inline Utf8Step decode_utf8_at(std::string_view text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {lead, 1, true};
  return decode_utf8_multibyte(text, at);
}

bool is_valid_utf8(std::string_view text);

// The text with every invalid sequence replaced by U+FFFD; valid text comes back unchanged.
std::string utf8_sanitize(std::string_view text);

// Appends the UTF-8 form of a code point (surrogates and values past U+10FFFF as U+FFFD).
void append_utf8(std::string& out, char32_t code_point);

// The Unicode White_Space property (ASCII decided inline, as for decoding).
bool is_unicode_white_space_above_ascii(char32_t code_point);
inline bool is_unicode_white_space(char32_t code_point) {
  if (code_point < 0x80) return code_point == 0x20 || (code_point >= 0x09 && code_point <= 0x0D);
  return is_unicode_white_space_above_ascii(code_point);
}

// The text without Unicode white space at either end. Invalid bytes count as non-space.
std::string_view trim_unicode_white_space(std::string_view text);
std::string_view trim_unicode_white_space_end(std::string_view text);

}  // namespace vesperly
