// Reads one JSON value as one argument kind, with the reader's own reasons: "invalid type: {found},
// expected {wanted}" for a value of the wrong kind and "invalid value: {found}, expected {wanted}"
// for an integer outside its kind's range. There is no coercion between JSON kinds: a boolean
// only from true/false, a text only from a string, an integer only from a number written without
// fraction or exponent (5.0 is refused), a number from any JSON number.
// Thread-safety: pure functions; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"

namespace vesperly {

// How a found value is named inside a reason: string "abc", integer `5`, floating point `5.0`,
// boolean `true`, null, map, sequence.
std::string describe_json_value(const nlohmann::json& value);

// "invalid type: {describe(value)}, expected {expected}".
Error invalid_type(const nlohmann::json& value, std::string_view expected);

// The member `key` of an object value, a null member included; nullptr when `object` is no
// object or has no member of that name.
const nlohmann::json* find_json_member(const nlohmann::json& object, std::string_view key);
bool is_json_null(const nlohmann::json& value);

Result<std::string> read_text_value(const nlohmann::json& value);
Result<bool> read_bool_value(const nlohmann::json& value);
Result<int64_t> read_integer_value(const nlohmann::json& value);
Result<uint64_t> read_unsigned_value(const nlohmann::json& value);
Result<double> read_number_value(const nlohmann::json& value);
Result<std::vector<std::string>> read_text_list_value(const nlohmann::json& value);
Result<std::map<std::string, std::string>> read_text_map_value(const nlohmann::json& value);

}  // namespace vesperly
