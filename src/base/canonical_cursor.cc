#include "base/canonical_cursor.h"

#include <bit>
#include <charconv>
#include <cstring>

#include "base/canonical_json.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vesperly {

namespace {

// The high bit of each of the 8 bytes (loaded with the first byte lowest) that is a quote or a
// backslash; only the lowest flag is exact, which is all the scan uses.
inline uint64_t quotes_or_backslashes(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  const auto has_zero = [&](uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  return has_zero(w ^ (kOnes * '"')) | has_zero(w ^ (kOnes * '\\'));
}

}  // namespace

bool CanonicalCursor::raw_string(std::string_view& inner, bool& escaped) {
  if (p_ == end_ || *p_ != '"') return false;
  const char* begin = ++p_;
  escaped = false;
  for (;;) {
    // Sixteen bytes at a time to the next quote or backslash, then eight: the texts a reader
    // walks are mostly long strings.
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    while (end_ - p_ >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_));
      const int mask = _mm_movemask_epi8(
          _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
      if (mask != 0) {
        p_ += std::countr_zero(static_cast<unsigned>(mask));
        break;
      }
      p_ += 16;
    }
#endif
    while (end_ - p_ >= 8) {
      const uint64_t look = quotes_or_backslashes(p_);
      if (look != 0) {
        p_ += std::countr_zero(look) / 8;
        break;
      }
      p_ += 8;
    }
    if (p_ == end_) {
      inner = {begin, static_cast<size_t>(end_ - begin)};
      return false;
    }
    if (*p_ == '"') {
      inner = {begin, static_cast<size_t>(p_ - begin)};
      ++p_;
      return true;
    }
    if (*p_ == '\\') {
      escaped = true;
      p_ += end_ - p_ >= 2 ? 2 : 1;
      continue;
    }
    ++p_;
  }
}

bool CanonicalCursor::next_member(std::string_view& raw_name) {
  if (p_ == end_) return false;
  if (*p_ == '}') {
    ++p_;
    return false;
  }
  if (*p_ == ',') ++p_;
  bool escaped = false;
  if (!raw_string(raw_name, escaped)) return false;
  if (p_ != end_ && *p_ == ':') ++p_;
  return true;
}

bool CanonicalCursor::next_element() {
  if (p_ == end_) return false;
  if (*p_ == ']') {
    ++p_;
    return false;
  }
  if (*p_ == ',') ++p_;
  return true;
}

bool CanonicalCursor::null() {
  if (end_ - p_ < 4 || std::memcmp(p_, "null", 4) != 0) return false;
  p_ += 4;
  return true;
}

bool CanonicalCursor::boolean(bool& out) {
  if (end_ - p_ >= 4 && std::memcmp(p_, "true", 4) == 0) {
    p_ += 4;
    out = true;
    return true;
  }
  if (end_ - p_ >= 5 && std::memcmp(p_, "false", 5) == 0) {
    p_ += 5;
    out = false;
    return true;
  }
  return false;
}

bool CanonicalCursor::string_view(std::string_view& out, std::string& scratch) {
  if (p_ == end_ || *p_ != '"') return false;
  const char* begin = p_;
  std::string_view inner;
  bool escaped = false;
  if (!raw_string(inner, escaped)) return false;
  if (!escaped) {
    out = inner;
    return true;
  }
  auto decoded = canonical_string_value(std::string_view(begin, static_cast<size_t>(p_ - begin)));
  if (!decoded) return false;
  scratch = std::move(*decoded);
  out = scratch;
  return true;
}

bool CanonicalCursor::string(std::string& out) {
  std::string_view text;
  std::string scratch;
  if (!string_view(text, scratch)) return false;
  if (text.data() == scratch.data()) {
    out = std::move(scratch);
  } else {
    out.assign(text);
  }
  return true;
}

bool CanonicalCursor::number(std::string_view& token, bool& is_integer) {
  const char* begin = p_;
  is_integer = true;
  while (p_ != end_) {
    const char c = *p_;
    if (c == '.' || c == 'e' || c == 'E') {
      is_integer = false;
    } else if (!((c >= '0' && c <= '9') || c == '-' || c == '+')) {
      break;
    }
    ++p_;
  }
  token = {begin, static_cast<size_t>(p_ - begin)};
  return !token.empty();
}

void CanonicalCursor::skip() {
  if (p_ == end_) return;
  switch (*p_) {
    case '"': {
      std::string_view inner;
      bool escaped = false;
      (void)raw_string(inner, escaped);
      return;
    }
    case '{':
    case '[': {
      // Brackets inside strings do not count; only the strings' ends need finding.
      size_t depth = 0;
      while (p_ != end_) {
        const char c = *p_;
        if (c == '"') {
          std::string_view inner;
          bool escaped = false;
          (void)raw_string(inner, escaped);
          continue;
        }
        ++p_;
        if (c == '{' || c == '[') {
          ++depth;
        } else if (c == '}' || c == ']') {
          if (--depth == 0) return;
        }
      }
      return;
    }
    case 't':
    case 'n':
      p_ += end_ - p_ >= 4 ? 4 : end_ - p_;
      return;
    case 'f':
      p_ += end_ - p_ >= 5 ? 5 : end_ - p_;
      return;
    default: {
      std::string_view token;
      bool is_integer = false;
      (void)number(token, is_integer);
      return;
    }
  }
}

bool canonical_number_as_double(std::string_view token, bool is_integer, double& out) {
  const char* first = token.data();
  const char* last = token.data() + token.size();
  if (!is_integer) {
    auto [ptr, ec] = std::from_chars(first, last, out);
    return ec == std::errc() && ptr == last;
  }
  if (!token.empty() && token.front() == '-') {
    int64_t v = 0;
    auto [ptr, ec] = std::from_chars(first, last, v);
    if (ec != std::errc() || ptr != last) return false;
    out = static_cast<double>(v);
    return true;
  }
  uint64_t v = 0;
  auto [ptr, ec] = std::from_chars(first, last, v);
  if (ec != std::errc() || ptr != last) return false;
  out = static_cast<double>(v);
  return true;
}

bool canonical_number_as_int64(std::string_view token, bool is_integer, int64_t& out) {
  if (!is_integer) return false;
  auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), out);
  return ec == std::errc() && ptr == token.data() + token.size();
}

}  // namespace vesperly
