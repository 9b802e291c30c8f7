// JSON as the system writes and reads it. Values are dumped compact and never throw (invalid
// UTF-8 in a text is replaced by U+FFFD). Records written as text keep their declared member
// order and print 32-bit floats in their shortest form: nlohmann holds every float as a double
// and would print the widening (0.8500000238418579 for 0.85f), so a record writer appends its
// members with JsonObjectWriter, which places floats through float_text and everything else
// through json_text. Values built for metadata or replies hold floats as float_value (the 64-bit
// widening). The readers match members by exact name and fail on a value of the wrong kind.
// Thread-safety: pure functions and a plain value type; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"
#include "base/utf8.h"

namespace vesperly {

// Compact text of a JSON value, member order as the value holds it.
std::string json_text(const nlohmann::json& value);
std::string json_text(const nlohmann::ordered_json& value);

// Pieces of json_text for writers that stream a value's text without building it: each appends
// exactly the bytes json_text writes for the same value.
void append_json_value(const nlohmann::json& value, std::string& out);
void append_json_string(std::string_view text, std::string& out);
void append_json_integer(int64_t number, std::string& out);

// Appends a number as json_text writes it, through the texts of the last few numbers it wrote: a
// sample's metadata repeats a handful of confidences many times over, and the shortest form of a
// double is the costliest piece of its text. A number that is not finite is written as null, as
// float_value holds it. One memo per text being written.
class JsonNumberMemo {
 public:
  void append(double number, std::string& out);

 private:
  struct Entry {
    uint64_t bits = 0;
    size_t length = 0;
    char text[64];
  };
  std::array<Entry, 8> entries_;
  size_t next_ = 0;
};

// The shortest decimal that reads back to the same 32-bit value ("0.85"; an integral value keeps
// ".0", as in "1.0"); "null" when the value is infinite or not a number.
std::string float_text(float value);

// The 64-bit widening of a 32-bit value, for JSON values; null when infinite or not a number.
nlohmann::json float_value(float value);

// The library's own shortest text of a double, as nlohmann writes it ("0.1", "3.0"); "null"
// when the value is not finite.
void append_json_number(double number, std::string& out);

// A text as one JSON string, quotes included, invalid UTF-8 replaced ("\"a\\\"b\"").
std::string json_string_text(std::string_view text);

// Texts as one compact JSON array of strings ("[\"a\",\"b\"]"), invalid UTF-8 replaced.
std::string json_string_array_text(const std::vector<std::string>& texts);

// Compact text of a JSON array whose elements are the given complete texts (each writer's own
// text()): "[a,b]", "[]" when there are none.
std::string json_array_text(const std::vector<std::string>& element_texts);

template <typename T>
inline constexpr bool kIsOptionalInteger = false;
template <typename U>
inline constexpr bool kIsOptionalInteger<std::optional<U>> = std::is_integral_v<U>;

// Builds the compact text of one record object, members in the order they are added. Names and
// texts are escaped as JSON strings; floats take their shortest 32-bit form. A reply value whose
// members the library would sort is written the same way with its members added in ascending
// byte order.
class JsonObjectWriter {
 public:
  JsonObjectWriter& add(std::string_view name, const nlohmann::ordered_json& value);
  // Texts, flags, whole numbers, lists of texts and optional texts or whole numbers (null when
  // absent) are written straight rather than through a value: the same bytes json_text writes
  // for them.
  template <typename T>
    requires(!std::is_same_v<T, nlohmann::ordered_json> && !std::is_same_v<T, nlohmann::json> &&
             (std::is_integral_v<T> || std::is_same_v<T, std::nullptr_t> ||
              std::is_convertible_v<const T&, std::string_view> ||
              std::is_same_v<T, std::optional<std::string>> ||
              std::is_same_v<T, std::vector<std::string>> || kIsOptionalInteger<T>))
  JsonObjectWriter& add(std::string_view name, const T& value) {
    append_name(name);
    if constexpr (std::is_same_v<T, std::nullptr_t>) {
      buffer_ += "null";
    } else if constexpr (std::is_integral_v<T>) {
      append_integral(value);
    } else if constexpr (kIsOptionalInteger<T>) {
      if (value) {
        append_integral(*value);
      } else {
        buffer_ += "null";
      }
    } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
      if (value) {
        append_json_string(*value, buffer_);
      } else {
        buffer_ += "null";
      }
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
      append_text_list(value);
    } else {
      append_json_string(std::string_view(value), buffer_);
    }
    return *this;
  }
  // An absent value is written as null.
  JsonObjectWriter& add_float(std::string_view name, std::optional<float> value);
  // A double in the library's own shortest form; null when absent or not finite.
  JsonObjectWriter& add_number(std::string_view name, std::optional<double> value);
  // `json` must be the complete text of a JSON value, such as another writer's text().
  JsonObjectWriter& add_raw(std::string_view name, std::string_view json);

  // The object's text, closed.
  std::string text() const { return buffer_ + "}"; }

 private:
  void append_name(std::string_view name);
  void append_unsigned(uint64_t number);
  template <typename U>
  void append_integral(U value) {
    if constexpr (std::is_same_v<U, bool>) {
      buffer_ += value ? "true" : "false";
    } else if constexpr (std::is_signed_v<U>) {
      append_json_integer(static_cast<int64_t>(value), buffer_);
    } else {
      append_unsigned(static_cast<uint64_t>(value));
    }
  }
  void append_text_list(const std::vector<std::string>& texts);

  std::string buffer_ = "{";
};

// The value of a JSON text, or a discarded value (is_discarded()) when it is no valid JSON,
// invalid UTF-8 included; never throws. The program's one copy of the library's parser: each
// unit that called it itself compiled a copy of its own.
nlohmann::json parse_json_text(std::string_view text);

// The compact text json_text writes for the value of a JSON text; nothing when it is no valid
// JSON (invalid UTF-8 included).
std::optional<std::string> compact_json_text(std::string_view text);

// Whether `text` is one whole JSON object (invalid JSON and invalid UTF-8 are not).
bool is_json_object_text(std::string_view text);

// The elements of a stored JSON array: each a text, or nothing for an element of another kind;
// nothing at all when `text` is not a JSON array (invalid JSON and invalid UTF-8 included).
std::optional<std::vector<std::optional<std::string>>> read_json_text_array(std::string_view text);

// Readers for records held as JSON values. `object` must be a JSON object, else every reader
// fails. Missing or null optional members read as nothing; a required member that is missing or
// null fails; a member of the wrong kind fails. The error text names the member.
Result<std::optional<std::string>> read_optional_string(const nlohmann::json& object,
                                                        const char* name);
Result<std::string> read_required_string(const nlohmann::json& object, const char* name);
Result<std::optional<bool>> read_optional_bool(const nlohmann::json& object, const char* name);
Result<bool> read_required_bool(const nlohmann::json& object, const char* name);
// Integers only; a number with a fraction or out of the signed 64-bit range fails.
Result<std::optional<int64_t>> read_optional_int64(const nlohmann::json& object, const char* name);
Result<int64_t> read_required_int64(const nlohmann::json& object, const char* name);
// Any JSON number, narrowed to 32 bits.
Result<std::optional<float>> read_optional_float(const nlohmann::json& object, const char* name);
Result<float> read_required_float(const nlohmann::json& object, const char* name);

}  // namespace vesperly
