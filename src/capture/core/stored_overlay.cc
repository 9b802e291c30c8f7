// Whether a stored meeting overlay text says the meeting is active, read without building a
// JSON value: the home summary asks it of every row of a day. Kept apart from the overlay's
// records so that their unit does not compile the parser's event interface too.
#include "capture/core/meeting_records.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/utf8.h"

namespace vesperly {

namespace {

// Follows a parse of an overlay text for its top-level "active" member without building the
// value: the summaries ask this of every row of a day, and want one member of a few. The last
// of repeated members counts, as it does when the text is read into a value.
class OverlayActiveReader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool active() const { return object_ && active_; }

  bool null() override { return value(false); }
  bool boolean(bool v) override { return value(v); }
  bool number_integer(number_integer_t) override { return value(false); }
  bool number_unsigned(number_unsigned_t) override { return value(false); }
  bool number_float(number_float_t, const string_t&) override { return value(false); }
  bool string(string_t&) override { return value(false); }
  bool binary(binary_t&) override { return value(false); }
  bool start_object(std::size_t) override {
    if (depth_ == 0 && !seen_) object_ = true;
    seen_ = true;
    (void)value(false);
    ++depth_;
    return true;
  }
  bool key(string_t& name) override {
    at_active_ = depth_ == 1 && name == "active";
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    seen_ = true;
    (void)value(false);
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    object_ = false;
    return false;
  }

 private:
  // A value begins: the top-level "active" member's when its name came just before.
  bool value(bool v) {
    seen_ = true;
    if (at_active_) active_ = v;
    at_active_ = false;
    return true;
  }

  int depth_ = 0;
  bool seen_ = false;
  bool object_ = false;
  bool at_active_ = false;
  bool active_ = false;
};

// The same answer by one pass over the text for the forms overlays are written in, or nothing
// when the text holds anything whose reading it leaves to the parser (a \u escape, an exponent,
// a number that may not be finite, deep nesting) or is not JSON at all: the parser then decides.
class PlainOverlayScan {
 public:
  explicit PlainOverlayScan(std::string_view text)
      : p_(text.data()), end_(text.data() + text.size()) {}

  std::optional<bool> active() {
    space();
    if (p_ == end_ || *p_ != '{') return std::nullopt;
    bool active = false;
    if (!object(0, &active)) return std::nullopt;
    space();
    if (p_ != end_) return std::nullopt;
    return active;
  }

 private:
  static constexpr int kDeepest = 32;

  void space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  // At '{'. `active`, at the top level only, takes the last "active" member's verdict.
  bool object(int depth, bool* active) {
    ++p_;
    space();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    for (;;) {
      if (p_ == end_ || *p_ != '"') return false;
      const char* name = p_ + 1;
      if (!string()) return false;
      const bool is_active = active != nullptr &&
                             std::string_view(name, static_cast<size_t>(p_ - 1 - name)) == "active";
      space();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      space();
      bool was_true = false;
      if (!value(depth, &was_true)) return false;
      if (is_active) *active = was_true;
      space();
      if (p_ == end_) return false;
      if (*p_ == '}') {
        ++p_;
        return true;
      }
      if (*p_ != ',') return false;
      ++p_;
      space();
    }
  }

  bool array(int depth) {
    ++p_;
    space();
    if (p_ != end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    for (;;) {
      bool ignored = false;
      if (!value(depth, &ignored)) return false;
      space();
      if (p_ == end_) return false;
      if (*p_ == ']') {
        ++p_;
        return true;
      }
      if (*p_ != ',') return false;
      ++p_;
      space();
    }
  }

  bool value(int depth, bool* is_true) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
        return depth + 1 < kDeepest && object(depth + 1, nullptr);
      case '[':
        return depth + 1 < kDeepest && array(depth + 1);
      case '"':
        return string();
      case 't':
        *is_true = literal("true");
        return *is_true;
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number();
    }
  }

  bool literal(std::string_view word) {
    if (static_cast<size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) {
      return false;
    }
    p_ += word.size();
    return true;
  }

  // At '"': printable ASCII, the short escapes and well-formed UTF-8 sequences.
  bool string() {
    ++p_;
    while (p_ != end_) {
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        if (end_ - p_ < 2) return false;
        switch (p_[1]) {
          case '"':
          case '\\':
          case '/':
          case 'b':
          case 'f':
          case 'n':
          case 'r':
          case 't':
            p_ += 2;
            continue;
          default:
            return false;
        }
      }
      if (c < 0x80) {
        ++p_;
        continue;
      }
      if (!utf8_sequence()) return false;
    }
    return false;
  }

  // The sequences the parser accepts: no overlong form, no surrogate, nothing past U+10FFFF.
  bool utf8_sequence() {
    const Utf8Step step =
        decode_utf8_multibyte(std::string_view(p_, static_cast<size_t>(end_ - p_)), 0);
    if (!step.valid) return false;
    p_ += step.length;
    return true;
  }

  // -?(0|[1-9][0-9]*)(.[0-9]+)? with fewer digits than could leave a double's range; others
  // are the parser's to read.
  bool number() {
    const char* start = p_;
    if (*p_ == '-') ++p_;
    const auto digit = [&] { return p_ != end_ && *p_ >= '0' && *p_ <= '9'; };
    if (!digit()) return false;
    if (*p_ == '0') {
      ++p_;
    } else {
      while (digit()) ++p_;
    }
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (!digit()) return false;
      while (digit()) ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) return false;
    return p_ - start <= kLongestNumber;
  }
  static constexpr ptrdiff_t kLongestNumber = 300;

  const char* p_;
  const char* end_;
};

}  // namespace

bool stored_overlay_is_active(std::string_view overlay_text) {
  if (const std::optional<bool> plain = PlainOverlayScan(overlay_text).active()) return *plain;
  OverlayActiveReader reader;
  if (!nlohmann::json::sax_parse(overlay_text, &reader)) return false;
  return reader.active();
}

}  // namespace vesperly
