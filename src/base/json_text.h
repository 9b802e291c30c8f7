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

// Builds the compact text of one record object, members in the order they are added. Names and
// texts are escaped as JSON strings; floats take their shortest 32-bit form.
class JsonObjectWriter {
 public:
  JsonObjectWriter& add(std::string_view name, const nlohmann::ordered_json& value);
  // Texts, flags, whole numbers and optional texts (null when absent) are written straight
  // rather than through a value: the same bytes json_text writes for them.
  template <typename T>
    requires(!std::is_same_v<T, nlohmann::ordered_json> && !std::is_same_v<T, nlohmann::json> &&
             !std::is_same_v<T, std::nullptr_t> &&
             (std::is_integral_v<T> || std::is_convertible_v<const T&, std::string_view> ||
              std::is_same_v<T, std::optional<std::string>>))
  JsonObjectWriter& add(std::string_view name, const T& value) {
    append_name(name);
    if constexpr (std::is_same_v<T, bool>) {
      buffer_ += value ? "true" : "false";
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
      append_json_integer(static_cast<int64_t>(value), buffer_);
    } else if constexpr (std::is_integral_v<T>) {
      append_unsigned(static_cast<uint64_t>(value));
    } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
      if (value) {
        append_json_string(*value, buffer_);
      } else {
        buffer_ += "null";
      }
    } else {
      append_json_string(std::string_view(value), buffer_);
    }
    return *this;
  }
  // An absent value is written as null.
  JsonObjectWriter& add_float(std::string_view name, std::optional<float> value);
  // `json` must be the complete text of a JSON value, such as another writer's text().
  JsonObjectWriter& add_raw(std::string_view name, std::string_view json);

  // The object's text, closed.
  std::string text() const { return buffer_ + "}"; }

 private:
  void append_name(std::string_view name);
  void append_unsigned(uint64_t number);

  std::string buffer_ = "{";
};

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
