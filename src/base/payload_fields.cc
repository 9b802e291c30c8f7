#include "base/payload_fields.h"

#include <cmath>
#include <exception>
#include <limits>

#include <nlohmann/json.hpp>

namespace vesperly {
namespace {

const nlohmann::json* member(const nlohmann::json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

}  // namespace

Result<nlohmann::json> parse_payload_json(std::string_view text) {
  try {
    return nlohmann::json::parse(text);
  } catch (const std::exception& e) {
    return Error{e.what()};
  }
}

std::optional<std::string> json_string_field(const nlohmann::json& value, std::string_view key) {
  const nlohmann::json* m = member(value, key);
  if (m == nullptr || !m->is_string()) return std::nullopt;
  return m->get_ref<const std::string&>();
}

int64_t json_whole_number_field(const nlohmann::json& value, std::string_view key) {
  const nlohmann::json* m = member(value, key);
  if (m == nullptr) return 0;
  if (m->is_number_integer() && !m->is_number_unsigned()) return m->get<int64_t>();
  if (m->is_number_unsigned()) {
    uint64_t u = m->get<uint64_t>();
    return u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? static_cast<int64_t>(u)
                                                                           : 0;
  }
  if (m->is_number_float()) {
    double d = m->get<double>();
    // -2^63 is exact as a double; 2^63 is the first value past the range.
    constexpr double kLow = -9223372036854775808.0;
    constexpr double kHigh = 9223372036854775808.0;
    if (!std::isfinite(d) || d < kLow || d >= kHigh) return 0;
    return static_cast<int64_t>(std::trunc(d));
  }
  return 0;
}

double json_real_field(const nlohmann::json& value, std::string_view key) {
  const nlohmann::json* m = member(value, key);
  if (m == nullptr || !m->is_number()) return 0.0;
  return m->get<double>();
}

bool json_flag_field(const nlohmann::json& value, std::string_view key) {
  const nlohmann::json* m = member(value, key);
  return m != nullptr && m->is_boolean() && m->get<bool>();
}

int64_t json_started_at_ms(const nlohmann::json& value) {
  return json_whole_number_field(value, "startedAtMs");
}

}  // namespace vesperly
