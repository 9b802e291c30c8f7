// CanonicalCursor: walks a JSON text that is_canonical_json has already accepted (or a member
// value of one), value by value, so a reader can fill its own records straight from the stored
// text without building a JSON value first. It trusts the check that was made: on any other text
// it may read wrongly, though it never reads past the text's end.
// Thread-safety: a cursor is a view over the caller's text; one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vesperly {

class CanonicalCursor {
 public:
  explicit CanonicalCursor(std::string_view text)
      : p_(text.data()), end_(text.data() + text.size()) {}

  // The first byte of the next value ('{', '[', '"', 't', 'f', 'n' or a number's first byte),
  // or 0 at the end of the text.
  char peek() const { return p_ == end_ ? '\0' : *p_; }
  bool at_end() const { return p_ == end_; }

  // Enters the object or array that comes next; false (nothing consumed) when another value
  // comes.
  bool open_object() { return open('{'); }
  bool open_array() { return open('['); }
  // Inside an object: true with the raw name (the bytes between its quotes, escapes not
  // decoded) of the next member, its value next; false once the object's end is consumed.
  bool next_member(std::string_view& raw_name);
  // Inside an array: true when an element comes next; false once the array's end is consumed.
  bool next_element();

  // The value that comes next, when it is of the kind asked for; false (nothing consumed) when
  // it is not.
  bool null();
  bool boolean(bool& out);
  bool string(std::string& out);
  // A string's decoded text, borrowed from the text itself when it holds no escape (`scratch`
  // holds it otherwise).
  bool string_view(std::string_view& out, std::string& scratch);
  // The text of a number; `is_integer` when it has neither fraction nor exponent.
  bool number(std::string_view& token, bool& is_integer);

  // Passes over the value that comes next, whatever it is.
  void skip();

 private:
  bool open(char bracket) {
    if (p_ == end_ || *p_ != bracket) return false;
    ++p_;
    return true;
  }
  // From an opening quote to past the closing one; the raw inner bytes and whether they hold
  // an escape.
  bool raw_string(std::string_view& inner, bool& escaped);

  const char* p_;
  const char* end_;
};

// A number's token as the library holds it (unsigned when not negative and integral, signed
// when negative and integral, a double otherwise), widened to the double its get<double> gives.
bool canonical_number_as_double(std::string_view token, bool is_integer, double& out);

// An integral token as a signed 64-bit value; false when it is out of that range (or not
// integral).
bool canonical_number_as_int64(std::string_view token, bool is_integer, int64_t& out);

}  // namespace vesperly
