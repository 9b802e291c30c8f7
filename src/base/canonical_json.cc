#include "base/canonical_json.h"

#include <array>
#include <bit>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <random>
#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/text_hash.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vesperly {
namespace {

// The high bit of each of the 8 bytes (in memory order, loaded little-endian) that needs a
// closer look inside a string: a quote, a backslash, a control character or a byte of a
// multi-byte sequence. Only the lowest flag is exact (a borrow can flag a byte above it), which
// is all the scan uses: it is the first byte that is not plain text.
inline uint64_t bytes_needing_look(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  auto has_zero = [&](uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  const uint64_t quote = has_zero(w ^ (kOnes * '"'));
  const uint64_t backslash = has_zero(w ^ (kOnes * '\\'));
  const uint64_t control = (w - kOnes * 0x20) & ~w & kHighs;  // a byte below 0x20
  return quote | backslash | control | (w & kHighs);
}

// The 8 bytes at `p` as one word whose lowest byte is the first in memory.
inline uint64_t load_word(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

// The first byte from `p` on that is not plain string text (a quote, a backslash, a control
// character or a byte of a multi-byte sequence), or the last few bytes before `end` that are too
// few for a whole word. Most strings are short and end within the first word looked at.
inline const char* skip_plain(const char* p, const char* end) {
#if defined(__SSE2__)
  // Signed, bytes from 0x80 on are below 0x20 too: one comparison finds controls and sequences.
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i special = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
        _mm_cmplt_epi8(v, space));
    const int mask = _mm_movemask_epi8(special);
    if (mask != 0) return p + std::countr_zero(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (end - p >= 8) {
    const uint64_t look = bytes_needing_look(load_word(p));
    if (look != 0) return p + std::countr_zero(look) / 8;
    p += 8;
  }
  return p;
}

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

int hex_value(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

class Scanner {
 public:
  Scanner(std::string_view text, std::vector<JsonMemberSpan>* members, CanonicalMemo* memo)
      : p_(text.data()), end_(text.data() + text.size()), members_(members), memo_(memo) {}

  bool run() {
    for (;;) {
      uint64_t known = 0;
      if (depth_ == 1 && stack_[0].object) {
        stack_[0].value_begin = p_;
        known = skip_known_value();
      }
      if (!known) {
        if (p_ == end_) return false;
        bool opened = false;
        if (!value(opened)) return false;
        if (opened) continue;
      }
      // A value is complete: close every container it completes.
      for (;;) {
        if (depth_ == 0) return p_ == end_;
        Level& top = this->top();
        if (depth_ == 1 && top.object) {
          const std::string_view member(top.value_begin, p_ - top.value_begin);
          if (memo_ && !known) known = memo_->remember(member);
          if (members_) members_->push_back({top.key(), member, known});
          known = 0;
        }
        if (p_ == end_) return false;
        if (*p_ == ',') {
          ++p_;
          if (top.object && !key(top)) return false;
          break;
        }
        if (*p_ != (top.object ? '}' : ']')) return false;
        ++p_;
        --depth_;
      }
    }
  }

 private:
  // No member initialisers: the stack is left uninitialised, as zeroing all of it cost more
  // than scanning a short text; push sets every member of the level it opens.
  struct Level {
    bool object;
    bool key_escaped;
    // The raw name of the member read last, as a plain pointer and size so the level stays
    // trivial to leave uninitialised.
    const char* key_begin;
    size_t key_size;
    const char* value_begin;
    std::string_view key() const { return {key_begin, key_size}; }
  };

  // Deeper texts are left to the parser: "not canonical" is always a safe answer.
  static constexpr size_t kMostDepth = 64;

  bool push(bool object) {
    if (depth_ == kMostDepth) return false;
    stack_[depth_++] = Level{object, false, nullptr, 0, nullptr};
    return true;
  }
  Level& top() { return stack_[depth_ - 1]; }

  // Scans one value from p_. A non-empty container is opened (pushed, its first name read) and
  // `opened` set; anything else is consumed whole.
  bool value(bool& opened) {
    switch (*p_) {
      case '{':
        ++p_;
        if (p_ != end_ && *p_ == '}') return ++p_, true;
        if (!push(true)) return false;
        opened = true;
        return key(top(), /*first=*/true);
      case '[':
        ++p_;
        if (p_ != end_ && *p_ == ']') return ++p_, true;
        if (!push(false)) return false;
        opened = true;
        return true;
      case '"': {
        bool escaped = false;
        return string(escaped);
      }
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number();
    }
  }

  // A member value with the very bytes of one checked before is canonical as that one was; the
  // answer is the memo's name for it, or 0. The byte after it must end the member.
  // Only objects and arrays are remembered, so a member of another kind is never looked up.
  uint64_t skip_known_value() {
    if (memo_ == nullptr || p_ == end_ || (*p_ != '{' && *p_ != '[')) return 0;
    const size_t left = static_cast<size_t>(end_ - p_);
    if (left <= 8) return 0;
    const uint64_t head = load_word(p_);
    const std::vector<std::string>& values = memo_->values();
    const std::vector<uint64_t>& heads = memo_->heads();
    for (size_t i = 0; i < values.size(); ++i) {
      const std::string& known = values[i];
      if (heads[i] == head && known.size() < left &&
          (p_[known.size()] == ',' || p_[known.size()] == '}') &&
          std::memcmp(p_ + 8, known.data() + 8, known.size() - 8) == 0) {
        p_ += known.size();
        return memo_->matched(i);
      }
    }
    return 0;
  }

  static std::string decoded_name(std::string_view raw) {
    std::string quoted;
    quoted.reserve(raw.size() + 2);
    quoted += '"';
    quoted += raw;
    quoted += '"';
    return *canonical_string_value(quoted);
  }

  bool literal(std::string_view word) {
    if (static_cast<size_t>(end_ - p_) < word.size() ||
        std::memcmp(p_, word.data(), word.size()) != 0) {
      return false;
    }
    p_ += word.size();
    return true;
  }

  // a < b in std::string's order (bytes as unsigned), byte by byte: names are short and mostly
  // differ early, where a call to compare them costs more than the comparison.
  static bool ascending(std::string_view a, std::string_view b) {
    const size_t common = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < common; ++i) {
      const auto x = static_cast<unsigned char>(a[i]);
      const auto y = static_cast<unsigned char>(b[i]);
      if (x != y) return x < y;
    }
    return a.size() < b.size();
  }

  // A name, its ':' and the order against the name before it in the same object.
  bool key(Level& level, bool first = false) {
    if (p_ == end_ || *p_ != '"') return false;
    const char* begin = p_ + 1;
    bool escaped = false;
    if (!string(escaped)) return false;
    const std::string_view raw(begin, p_ - 1 - begin);
    if (p_ == end_ || *p_ != ':') return false;
    ++p_;
    if (!first) {
      // The serializer's members are sorted by std::string's order: bytes as unsigned. Names
      // with an escape are rare and compared by what they hold.
      if (level.key_escaped || escaped) {
        if (!(decoded_name(level.key()) < decoded_name(raw))) return false;
      } else if (!ascending(level.key(), raw)) {
        return false;
      }
    }
    level.key_begin = raw.data();
    level.key_size = raw.size();
    level.key_escaped = escaped;
    return true;
  }

  // A string in the serializer's form, from its opening quote to past its closing one.
  bool string(bool& escaped) {
    ++p_;
    for (;;) {
      // Plain runs many bytes at a time, then straight to the first byte that is not plain.
      p_ = skip_plain(p_, end_);
      if (p_ == end_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        escaped = true;
        if (!escape()) return false;
        continue;
      }
      if (c >= 0x80) {
        if (!utf8_sequence()) return false;
        continue;
      }
      ++p_;
    }
  }

  // Only the escapes the serializer writes: the short ones, and \u00xx (lower-case hex) for the
  // other control characters.
  bool escape() {
    if (end_ - p_ < 2) return false;
    switch (p_[1]) {
      case '"':
      case '\\':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        p_ += 2;
        return true;
      case 'u': {
        if (end_ - p_ < 6 || p_[2] != '0' || p_[3] != '0') return false;
        if (!is_lower_hex(p_[4]) || !is_lower_hex(p_[5])) return false;
        const int code = hex_value(p_[4]) * 16 + hex_value(p_[5]);
        if (code >= 0x20 || code == 0x08 || code == 0x09 || code == 0x0a || code == 0x0c ||
            code == 0x0d) {
          return false;
        }
        p_ += 6;
        return true;
      }
      default:
        return false;
    }
  }

  // One well-formed UTF-8 sequence of two to four bytes (no overlong form, no surrogate, nothing
  // past U+10FFFF), as the parser accepts.
  bool utf8_sequence() {
    const auto b = [&](ptrdiff_t i) { return static_cast<unsigned char>(p_[i]); };
    const auto tail = [&](ptrdiff_t i) { return (b(i) & 0xC0) == 0x80; };
    const unsigned char lead = b(0);
    const ptrdiff_t left = end_ - p_;
    if (lead >= 0xC2 && lead <= 0xDF) {
      if (left < 2 || !tail(1)) return false;
      p_ += 2;
      return true;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
      if (left < 3 || !tail(1) || !tail(2)) return false;
      if (lead == 0xE0 && b(1) < 0xA0) return false;
      if (lead == 0xED && b(1) > 0x9F) return false;
      p_ += 3;
      return true;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
      if (left < 4 || !tail(1) || !tail(2) || !tail(3)) return false;
      if (lead == 0xF0 && b(1) < 0x90) return false;
      if (lead == 0xF4 && b(1) > 0x8F) return false;
      p_ += 4;
      return true;
    }
    return false;
  }

  // A number exactly as the serializer writes the value the parser reads from it: integers in
  // the 64-bit ranges the parser keeps as integers, others as the shortest double text.
  bool number() {
    const char* begin = p_;
    bool is_float = false;
    while (p_ != end_) {
      const char c = *p_;
      if (c >= '0' && c <= '9') {
      } else if (c == '-' || c == '+') {
      } else if (c == '.' || c == 'e' || c == 'E') {
        is_float = true;
      } else {
        break;
      }
      ++p_;
    }
    const std::string_view token(begin, p_ - begin);
    if (token.empty() || token.back() < '0' || token.back() > '9') return false;
    // The parser's grammar: no '+' sign, no leading zero; the checks below catch the rest.
    const size_t digits = token[0] == '-' ? 1 : 0;
    if (digits >= token.size() || token[digits] < '0' || token[digits] > '9') return false;
    if (token[digits] == '0' && token.size() > digits + 1 && token[digits + 1] >= '0' &&
        token[digits + 1] <= '9') {
      return false;
    }
    // Up to 18 digits is inside both 64-bit ranges, and the grammar checked above is then the
    // whole of the serializer's form ("-0" reads back as 0, so it is not).
    if (!is_float && token.size() - digits <= 18) {
      for (size_t i = digits; i < token.size(); ++i) {
        if (token[i] < '0' || token[i] > '9') return false;
      }
      return token != "-0";
    }
    if (memo_ && memo_->knows_number(token)) return true;
    char buffer[64];
    char* written = nullptr;
    if (!is_float) {
      if (token[0] == '-') {
        int64_t v = 0;
        auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), v);
        if (ec != std::errc() || ptr != token.data() + token.size()) return false;
        written = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
      } else {
        uint64_t v = 0;
        auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), v);
        if (ec != std::errc() || ptr != token.data() + token.size()) return false;
        written = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
      }
    } else {
      double v = 0;
      auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), v);
      if (ec != std::errc() || ptr != token.data() + token.size()) return false;
      // The serializer's own routine, so the comparison is against the very bytes it writes.
      written = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, v);
    }
    if (std::string_view(buffer, written - buffer) != token) return false;
    if (memo_) memo_->remember_number(token);
    return true;
  }

  const char* p_;
  const char* end_;
  std::vector<JsonMemberSpan>* members_;
  CanonicalMemo* memo_;
  std::array<Level, kMostDepth> stack_;
  size_t depth_ = 0;
};

// Builds the value at `p` of a text already found canonical, leaving `p` past it. Canonical
// text has no white space, sorted unique names and only the serializer's escapes.
class Builder {
 public:
  explicit Builder(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool value(nlohmann::json& out) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{': {
        out = nlohmann::json::object();
        ++p_;
        if (*p_ == '}') return ++p_, true;
        auto& object = out.get_ref<nlohmann::json::object_t&>();
        for (;;) {
          std::string name;
          if (!string(name) || *p_++ != ':') return false;
          // Names come in ascending order: each goes in at the end.
          auto at = object.emplace_hint(object.end(), std::move(name), nullptr);
          if (!value(at->second)) return false;
          if (*p_ == ',') {
            ++p_;
            continue;
          }
          return *p_++ == '}';
        }
      }
      case '[': {
        out = nlohmann::json::array();
        ++p_;
        if (*p_ == ']') return ++p_, true;
        auto& array = out.get_ref<nlohmann::json::array_t&>();
        for (;;) {
          if (!value(array.emplace_back())) return false;
          if (*p_ == ',') {
            ++p_;
            continue;
          }
          return *p_++ == ']';
        }
      }
      case '"': {
        std::string text;
        if (!string(text)) return false;
        out = std::move(text);
        return true;
      }
      case 't':
        p_ += 4;
        out = true;
        return true;
      case 'f':
        p_ += 5;
        out = false;
        return true;
      case 'n':
        p_ += 4;
        out = nullptr;
        return true;
      default:
        return number(out);
    }
  }

  bool at_end() const { return p_ == end_; }

 private:
  bool string(std::string& out) {
    const char* begin = p_;
    ++p_;
    bool escaped = false;
    while (p_ != end_ && *p_ != '"') {
      if (*p_ == '\\') {
        escaped = true;
        ++p_;
      }
      ++p_;
    }
    if (p_ == end_) return false;
    ++p_;
    if (!escaped) {
      out.assign(begin + 1, p_ - 1);
      return true;
    }
    auto decoded = canonical_string_value(std::string_view(begin, p_ - begin));
    if (!decoded) return false;
    out = std::move(*decoded);
    return true;
  }

  bool number(nlohmann::json& out) {
    const char* begin = p_;
    bool is_float = false;
    while (p_ != end_ && (std::isdigit(static_cast<unsigned char>(*p_)) || *p_ == '-' ||
                          *p_ == '+' || *p_ == '.' || *p_ == 'e' || *p_ == 'E')) {
      is_float = is_float || *p_ == '.' || *p_ == 'e' || *p_ == 'E';
      ++p_;
    }
    if (is_float) {
      double v = 0;
      auto [ptr, ec] = std::from_chars(begin, p_, v);
      if (ec != std::errc() || ptr != p_) return false;
      out = v;
    } else if (*begin == '-') {
      int64_t v = 0;
      auto [ptr, ec] = std::from_chars(begin, p_, v);
      if (ec != std::errc() || ptr != p_) return false;
      out = v;
    } else {
      uint64_t v = 0;
      auto [ptr, ec] = std::from_chars(begin, p_, v);
      if (ec != std::errc() || ptr != p_) return false;
      out = v;
    }
    return true;
  }

  const char* p_;
  const char* end_;
};

}  // namespace

std::optional<nlohmann::json> canonical_json_value(std::string_view text) {
  if (!is_canonical_json(text)) return std::nullopt;
  return checked_canonical_value(text);
}

std::optional<nlohmann::json> checked_canonical_value(std::string_view text) {
  nlohmann::json out;
  Builder builder(text);
  if (!builder.value(out) || !builder.at_end()) return std::nullopt;
  return out;
}

uint64_t CanonicalMemo::remember(std::string_view value) {
  static_assert(kLeastBytes > 8, "a value's head is its first eight bytes");
  if (!keeps_values_ || value.size() < kLeastBytes ||
      (value.front() != '{' && value.front() != '[')) {
    return 0;
  }
  if (values_.size() < kMostValues) {
    values_.emplace_back(value);
    heads_.push_back(load_word(value.data()));
    names_.push_back(++last_name_);
    repeated_.push_back(false);
    return last_name_;
  }
  // The next value seen only once gives way; when every one was seen again, the next of all.
  size_t slot = next_;
  for (size_t i = 0; i < kMostValues; ++i) {
    const size_t at = (next_ + i) % kMostValues;
    if (!repeated_[at]) {
      slot = at;
      break;
    }
  }
  values_[slot].assign(value);
  heads_[slot] = load_word(value.data());
  names_[slot] = ++last_name_;
  repeated_[slot] = false;
  next_ = (slot + 1) % kMostValues;
  return last_name_;
}

uint64_t CanonicalMemo::name_of_kept_kind(std::string_view value) {
  const uint64_t head = load_word(value.data());
  for (size_t i = 0; i < values_.size(); ++i) {
    if (heads_[i] == head && values_[i] == value) return matched(i);
  }
  return remember(value);
}

size_t CanonicalMemo::number_slot(std::string_view token) {
  // The first and last eight bytes and the length: numbers that differ mostly differ there.
  const size_t n = token.size() < 8 ? token.size() : 8;
  uint64_t head = 0, tail = 0;
  std::memcpy(&head, token.data(), n);
  std::memcpy(&tail, token.data() + token.size() - n, n);
  const uint64_t hash =
      (head * 0x9E3779B97F4A7C15ULL) ^ (tail * 0xC2B2AE3D27D4EB4FULL) ^ token.size();
  return static_cast<size_t>((hash >> 32) % kNumberSlots);
}

bool CanonicalMemo::knows_number(std::string_view token) const {
  if (token.size() > kLongestNumber) return false;
  const size_t slot = number_slot(token);
  return number_sizes_[slot] == token.size() &&
         std::memcmp(numbers_[slot].data(), token.data(), token.size()) == 0;
}

void CanonicalMemo::remember_number(std::string_view token) {
  if (token.empty() || token.size() > kLongestNumber) return;
  const size_t slot = number_slot(token);
  std::memcpy(numbers_[slot].data(), token.data(), token.size());
  number_sizes_[slot] = static_cast<uint8_t>(token.size());
}

bool is_canonical_json(std::string_view text, std::vector<JsonMemberSpan>* members,
                       CanonicalMemo* memo) {
  if (members) members->clear();
  Scanner scanner(text, members, memo);
  const bool canonical = scanner.run();
  if (!canonical && members) members->clear();
  return canonical;
}

namespace {

// Where one member of a checked text lies in it.
struct MemberPlace {
  uint32_t name_at;
  uint32_t name_size;
  uint32_t value_at;
  uint32_t value_size;
};

// Texts shorter than this are checked again: hashing them saves too little.
constexpr size_t kLeastCheckedBytes = 512;

// One generation of checked texts: an open-addressed table of their hashes (a slot of size 0 is
// free; no kept text is that short) and the places of their members, all in two arrays, so a
// lookup touches a slot and one run of places rather than a node and a list of its own. The
// table starts small and doubles as it fills, kept at most half full.
class CheckedGeneration {
 public:
  struct Slot {
    uint64_t low = 0;
    uint64_t high = 0;
    uint32_t size = 0;
    uint32_t first_place = 0;
    uint32_t places = 0;
  };

  explicit CheckedGeneration(size_t most) : most_(most), slots_(kFirstSlots) {}

  size_t size() const { return count_; }
  bool full() const { return count_ >= most_; }

  const Slot* find(const TextHash& hash, uint32_t size) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = static_cast<size_t>(hash.low) & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.size == 0) return nullptr;
      if (slot.size == size && slot.low == hash.low && slot.high == hash.high) return &slot;
    }
  }

  const MemberPlace* places(const Slot& slot) const { return places_.data() + slot.first_place; }

  // Only while not full, and only for a text not yet kept here.
  template <typename Fill>
  void add(const TextHash& hash, uint32_t size, size_t members, Fill fill) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    const size_t first = places_.size();
    places_.resize(first + members);
    fill(places_.data() + first);
    place(Slot{hash.low, hash.high, size, static_cast<uint32_t>(first),
               static_cast<uint32_t>(members)});
    ++count_;
  }

  void clear() {
    std::fill(slots_.begin(), slots_.end(), Slot{});
    places_.clear();
    count_ = 0;
  }

 private:
  static constexpr size_t kFirstSlots = 1024;

  void place(const Slot& slot) {
    const size_t mask = slots_.size() - 1;
    size_t i = static_cast<size_t>(slot.low) & mask;
    while (slots_[i].size != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }

  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.size != 0) place(slot);
    }
  }

  size_t most_;
  std::vector<Slot> slots_;
  std::vector<MemberPlace> places_;
  size_t count_ = 0;
};

}  // namespace

struct CheckedTexts::State {
  uint64_t seed = std::random_device{}() * 0x100000001ULL ^ std::random_device{}();
  // Found in the stored form, newest and older: a day's rows many times over fit in one; when
  // the newer is full it becomes the older, and a text met there again is kept anew.
  CheckedGeneration newer{kMostKeptTexts / 2};
  CheckedGeneration older{kMostKeptTexts / 2};
};

CheckedTexts::CheckedTexts() : state_(std::make_unique<State>()) {}
CheckedTexts::~CheckedTexts() = default;
CheckedTexts& CheckedTexts::operator=(CheckedTexts&&) noexcept = default;

bool CheckedTexts::check(std::string_view text, std::vector<JsonMemberSpan>* members,
                         CanonicalMemo* memo) {
  if (text.size() < kLeastCheckedBytes || text.size() > UINT32_MAX) {
    return is_canonical_json(text, members, memo);
  }
  State& s = *state_;
  const TextHash hash = text_hash(text, s.seed);
  const auto size = static_cast<uint32_t>(text.size());
  const CheckedGeneration::Slot* found = s.newer.find(hash, size);
  const CheckedGeneration* in = &s.newer;
  if (found == nullptr && (found = s.older.find(hash, size)) != nullptr) in = &s.older;
  if (found != nullptr) {
    const MemberPlace* places = in->places(*found);
    const size_t count = found->places;
    if (members) {
      members->resize(count);
      JsonMemberSpan* out = members->data();
      for (size_t i = 0; i < count; ++i) {
        const MemberPlace& place = places[i];
        const std::string_view value(text.data() + place.value_at, place.value_size);
        out[i] = {std::string_view(text.data() + place.name_at, place.name_size), value,
                  memo ? memo->name_of(value) : 0};
      }
    }
    if (in == &s.older) {
      // Met again after the newer generation began: kept there too, so it outlives the older.
      // Turning the generations over drops the older one, so its places are copied out first.
      std::vector<MemberPlace> kept(places, places + count);
      if (s.newer.full()) rotate();
      s.newer.add(hash, size, count,
                  [&](MemberPlace* to) { std::copy(kept.begin(), kept.end(), to); });
    }
    return true;
  }
  std::vector<JsonMemberSpan> own;
  std::vector<JsonMemberSpan>& found_members = members ? *members : own;
  if (!is_canonical_json(text, &found_members, memo)) return false;
  if (s.newer.full()) rotate();
  s.newer.add(hash, size, found_members.size(), [&](MemberPlace* to) {
    const auto at = [&](std::string_view part) {
      return static_cast<uint32_t>(part.data() - text.data());
    };
    for (const JsonMemberSpan& m : found_members) {
      *to++ = {at(m.name), static_cast<uint32_t>(m.name.size()), at(m.value),
               static_cast<uint32_t>(m.value.size())};
    }
  });
  return true;
}

void CheckedTexts::rotate() {
  State& s = *state_;
  std::swap(s.newer, s.older);
  s.newer.clear();
}

std::optional<std::string_view> find_member_span(const std::vector<JsonMemberSpan>& members,
                                                 std::string_view name) {
  for (const JsonMemberSpan& member : members) {
    if (member.name == name) return member.value;
  }
  return std::nullopt;
}

std::optional<std::string> canonical_string_value(std::string_view value) {
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::nullopt;
  const std::string_view inner = value.substr(1, value.size() - 2);
  // Most strings hold no escape and are their own text.
  if (inner.find('\\') == std::string_view::npos) return std::string(inner);
  std::string out;
  out.reserve(inner.size());
  for (size_t i = 0; i < inner.size(); ++i) {
    const char c = inner[i];
    if (c != '\\' || i + 1 >= inner.size()) {
      out += c;
      continue;
    }
    const char e = inner[++i];
    switch (e) {
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u':
        if (i + 4 < inner.size()) {
          out += static_cast<char>(hex_value(inner[i + 3]) * 16 + hex_value(inner[i + 4]));
          i += 4;
        }
        break;
      default:
        out += e;
        break;
    }
  }
  return out;
}

}  // namespace vesperly
