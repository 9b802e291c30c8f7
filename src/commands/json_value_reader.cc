#include "commands/json_value_reader.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "base/json_text.h"

namespace vesperly {
namespace {

using nlohmann::json;

std::string float_description(double value) {
  if (!std::isfinite(value)) return std::to_string(value);
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, ec == std::errc() ? end : buffer);
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}

Error invalid_value(const json& value, std::string_view expected) {
  return Error{"invalid value: " + describe_json_value(value) + ", expected " +
               std::string(expected)};
}

}  // namespace

std::string describe_json_value(const json& value) {
  switch (value.type()) {
    case json::value_t::string:
      return "string " + json_text(value);
    case json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<json::number_integer_t>()) + "`";
    case json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<json::number_unsigned_t>()) + "`";
    case json::value_t::number_float:
      return "floating point `" + float_description(value.get<double>()) + "`";
    case json::value_t::object:
      return "map";
    case json::value_t::array:
      return "sequence";
    case json::value_t::binary:
      return "byte array";
    default:
      return "null";
  }
}

Error invalid_type(const json& value, std::string_view expected) {
  return Error{"invalid type: " + describe_json_value(value) + ", expected " +
               std::string(expected)};
}

const json* find_json_member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(std::string(key));
  return found == object.end() ? nullptr : &*found;
}

bool is_json_null(const json& value) { return value.is_null(); }

Result<std::string> read_text_value(const json& value) {
  if (!value.is_string()) return invalid_type(value, "a string");
  return value.get<std::string>();
}

Result<bool> read_bool_value(const json& value) {
  if (!value.is_boolean()) return invalid_type(value, "a boolean");
  return value.get<bool>();
}

Result<int64_t> read_integer_value(const json& value) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<json::number_unsigned_t>();
    if (n > static_cast<json::number_unsigned_t>(std::numeric_limits<int64_t>::max())) {
      return invalid_value(value, "i64");
    }
    return static_cast<int64_t>(n);
  }
  if (value.is_number_integer()) return static_cast<int64_t>(value.get<json::number_integer_t>());
  return invalid_type(value, "i64");
}

Result<uint64_t> read_unsigned_value(const json& value) {
  if (value.is_number_unsigned())
    return static_cast<uint64_t>(value.get<json::number_unsigned_t>());
  if (value.is_number_integer()) {
    const auto n = value.get<json::number_integer_t>();
    if (n < 0) return invalid_value(value, "u64");
    return static_cast<uint64_t>(n);
  }
  return invalid_type(value, "u64");
}

Result<double> read_number_value(const json& value) {
  if (!value.is_number()) return invalid_type(value, "f64");
  return value.get<double>();
}

Result<std::vector<std::string>> read_text_list_value(const json& value) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const json& element : value) {
    VSP_ASSIGN_OR_RETURN(std::string text, read_text_value(element));
    out.push_back(std::move(text));
  }
  return out;
}

Result<std::map<std::string, std::string>> read_text_map_value(const json& value) {
  if (!value.is_object()) return invalid_type(value, "a map");
  std::map<std::string, std::string> out;
  for (auto it = value.begin(); it != value.end(); ++it) {
    VSP_ASSIGN_OR_RETURN(std::string text, read_text_value(it.value()));
    out.emplace(it.key(), std::move(text));
  }
  return out;
}

}  // namespace vesperly
