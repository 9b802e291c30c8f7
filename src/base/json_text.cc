#include "base/json_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include <nlohmann/json.hpp>

namespace vesperly {
namespace {

using nlohmann::json;

template <typename Json>
std::string dump_compact(const Json& value) {
  try {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
  } catch (const std::exception&) {
    // Only an allocation failure gets here; a value that cannot be written reads as null.
    return "null";
  }
}

constexpr size_t kStructuredReserve = 1024;

// The bytes that JSON writes as they stand: all but control characters, the quote and the
// backslash (the serializer copies every other code point's bytes unchanged, so a text of them is
// written as it stands once it is valid UTF-8).
constexpr std::array<bool, 256> kPlainBytes = [] {
  std::array<bool, 256> plain{};
  for (int byte = 0x20; byte < 0x100; ++byte) plain[byte] = byte != '"' && byte != '\\';
  return plain;
}();

// A text that JSON writes as it stands. Eight bytes are looked at per step: the texts are
// mostly names and short titles, and this check runs over every byte of a sample's metadata.
bool needs_no_escape(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  size_t at = 0;
  unsigned high = 0;
  for (; at + 8 <= size; at += 8) {
    const bool plain = kPlainBytes[bytes[at]] & kPlainBytes[bytes[at + 1]] &
                       kPlainBytes[bytes[at + 2]] & kPlainBytes[bytes[at + 3]] &
                       kPlainBytes[bytes[at + 4]] & kPlainBytes[bytes[at + 5]] &
                       kPlainBytes[bytes[at + 6]] & kPlainBytes[bytes[at + 7]];
    if (!plain) return false;
    high |= bytes[at] | bytes[at + 1] | bytes[at + 2] | bytes[at + 3] | bytes[at + 4] |
            bytes[at + 5] | bytes[at + 6] | bytes[at + 7];
  }
  for (; at < size; ++at) {
    if (!kPlainBytes[bytes[at]]) return false;
    high |= bytes[at];
  }
  return (high & 0x80) == 0 || is_valid_utf8(text);
}

void append_string(std::string_view text, std::string& out) {
  if (needs_no_escape(text)) {
    // One growth for the three pieces: metadata texts are written by the thousand per pass.
    const size_t at = out.size();
    out.resize(at + text.size() + 2);
    char* to = out.data() + at;
    *to++ = '"';
    text.copy(to, text.size());
    to[text.size()] = '"';
    return;
  }
  // Escapes and the replacement of invalid bytes stay nlohmann's own.
  out += dump_compact(json(std::string(text)));
}

// One json_text call writes its numbers with a fraction through one memo.
using RecentNumbers = JsonNumberMemo;

// The same text as dump_compact, written without the serializer for the members that need
// nothing from it: the metadata of a sample is mostly plain names, short texts and integers.
void append_compact(const json& value, std::string& out, RecentNumbers& numbers) {
  switch (value.type()) {
    case json::value_t::null:
      out += "null";
      return;
    case json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: {
      char buffer[24];
      // nlohmann counts an unsigned number as an integer too: the stored type decides.
      auto [end, ec] = value.type() == json::value_t::number_integer
                           ? std::to_chars(buffer, buffer + sizeof buffer, value.get<int64_t>())
                           : std::to_chars(buffer, buffer + sizeof buffer, value.get<uint64_t>());
      out.append(buffer, end);
      return;
    }
    case json::value_t::string:
      append_string(value.get_ref<const std::string&>(), out);
      return;
    case json::value_t::array: {
      out += '[';
      bool first = true;
      for (const json& element : value.get_ref<const json::array_t&>()) {
        if (!first) out += ',';
        first = false;
        append_compact(element, out, numbers);
      }
      out += ']';
      return;
    }
    case json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [name, member] : value.get_ref<const json::object_t&>()) {
        if (!first) out += ',';
        first = false;
        append_string(name, out);
        out += ':';
        append_compact(member, out, numbers);
      }
      out += '}';
      return;
    }
    case json::value_t::number_float: {
      // The library's own shortest form of a double, as its dump writes it.
      const double number = value.get<double>();
      if (!std::isfinite(number)) {
        out += "null";
        return;
      }
      numbers.append(number, out);
      return;
    }
    default:
      // Binary and discarded values keep the library's own text.
      out += dump_compact(value);
      return;
  }
}

}  // namespace

std::string json_text(const nlohmann::json& value) {
  try {
    std::string out;
    // A sample's metadata runs to a few KiB; growing from empty would copy it several times.
    if (value.is_structured()) out.reserve(kStructuredReserve);
    RecentNumbers numbers;
    append_compact(value, out, numbers);
    return out;
  } catch (const std::exception&) {
    // Only an allocation failure gets here; a value that cannot be written reads as null.
    return "null";
  }
}

std::string json_text(const nlohmann::ordered_json& value) { return dump_compact(value); }

void JsonNumberMemo::append(double number, std::string& out) {
  if (!std::isfinite(number)) {
    out += "null";
    return;
  }
  uint64_t bits;
  std::memcpy(&bits, &number, sizeof bits);
  for (const Entry& entry : entries_) {
    if (entry.length > 0 && entry.bits == bits) {
      out.append(entry.text, entry.length);
      return;
    }
  }
  Entry& entry = entries_[next_];
  next_ = (next_ + 1) % entries_.size();
  const char* end = nlohmann::detail::to_chars(entry.text, entry.text + sizeof entry.text, number);
  entry.bits = bits;
  entry.length = static_cast<size_t>(end - entry.text);
  out.append(entry.text, entry.length);
}

void append_json_value(const nlohmann::json& value, std::string& out) {
  RecentNumbers numbers;
  append_compact(value, out, numbers);
}

void append_json_string(std::string_view text, std::string& out) { append_string(text, out); }

void append_json_number(double number, std::string& out) {
  if (!std::isfinite(number)) {
    out += "null";
    return;
  }
  char buffer[64];
  const char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, number);
  out.append(buffer, static_cast<size_t>(end - buffer));
}

std::string json_string_text(std::string_view text) {
  std::string out;
  append_string(text, out);
  return out;
}

std::string json_string_array_text(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ',';
    append_string(texts[i], out);
  }
  out += ']';
  return out;
}

std::string json_array_text(const std::vector<std::string>& element_texts) {
  std::string out = "[";
  for (size_t i = 0; i < element_texts.size(); ++i) {
    if (i > 0) out += ',';
    out += element_texts[i];
  }
  out += ']';
  return out;
}

void append_json_integer(int64_t number, std::string& out) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number);
  out.append(buffer, end);
}

std::string float_text(float value) {
  if (!std::isfinite(value)) return "null";
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc()) return "null";
  std::string text(buffer, end);
  // An integral value keeps its fraction ("1.0"), so a reader never takes a confidence for a count.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

nlohmann::json float_value(float value) {
  if (!std::isfinite(value)) return nullptr;
  return static_cast<double>(value);
}

void JsonObjectWriter::append_name(std::string_view name) {
  if (buffer_.size() > 1) buffer_ += ',';
  append_json_string(name, buffer_);
  buffer_ += ':';
}

void JsonObjectWriter::append_unsigned(uint64_t number) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number);
  buffer_.append(buffer, end);
}

JsonObjectWriter& JsonObjectWriter::add(std::string_view name,
                                        const nlohmann::ordered_json& value) {
  append_name(name);
  buffer_ += json_text(value);
  return *this;
}

JsonObjectWriter& JsonObjectWriter::add_float(std::string_view name, std::optional<float> value) {
  append_name(name);
  buffer_ += value ? float_text(*value) : "null";
  return *this;
}

JsonObjectWriter& JsonObjectWriter::add_number(std::string_view name,
                                               std::optional<double> value) {
  append_name(name);
  if (value) {
    append_json_number(*value, buffer_);
  } else {
    buffer_ += "null";
  }
  return *this;
}

void JsonObjectWriter::append_text_list(const std::vector<std::string>& texts) {
  buffer_ += json_string_array_text(texts);
}

JsonObjectWriter& JsonObjectWriter::add_raw(std::string_view name, std::string_view json) {
  append_name(name);
  buffer_ += json;
  return *this;
}

}  // namespace vesperly
