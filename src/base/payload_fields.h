// The four readings through which the writer takes members out of a JSON payload (text, whole
// number, real, flag). A member that is missing, a payload that is not an object, and a member of
// another JSON type all read as absent. Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"

namespace vesperly {

// Parses a payload text; the error is the JSON reader's message (the caller prefixes its step).
Result<nlohmann::json> parse_payload_json(std::string_view text);

// Text reading: a copy of the member's text, else nothing (null, numbers and booleans too).
std::optional<std::string> json_string_field(const nlohmann::json& value, std::string_view key);

// Whole-number reading: a JSON integer in the signed 64-bit range, or a finite number with a
// fraction or exponent in that range, truncated toward zero (5.0 reads 5, -2.5 reads -2).
// Absent, texts, booleans and values outside the range read 0.
int64_t json_whole_number_field(const nlohmann::json& value, std::string_view key);

// Real reading: any JSON number as a 64-bit float; absent reads 0.0.
double json_real_field(const nlohmann::json& value, std::string_view key);

// Flag reading: a JSON boolean; absent reads false.
bool json_flag_field(const nlohmann::json& value, std::string_view key);

// The whole-number reading of "startedAtMs".
int64_t json_started_at_ms(const nlohmann::json& value);

}  // namespace vesperly
