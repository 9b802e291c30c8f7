#include "store/settings.h"

#include <fmt/format.h>

#include <charconv>

namespace vesperly {
namespace {

constexpr std::string_view kUpsert =
    "INSERT INTO local_settings(key, value) VALUES(?1, ?2)\n"
    "            ON CONFLICT(key) DO UPDATE SET value = excluded.value";
constexpr std::string_view kSelect = "SELECT value FROM local_settings WHERE key = ?1";

// The first row's value, nothing for no row or NULL. `step` names the caller in the errors.
Result<std::optional<std::string>> read_value(Connection& db, std::string_view key,
                                              std::string_view step) {
  auto stmt = db.prepare_cached(kSelect);
  if (!stmt.ok()) return Error{fmt::format("{} prepare {}: {}", step, key, stmt.error())};
  Statement& select = **stmt;
  if (auto s = select.bind_text(1, key); !s.ok()) {
    return Error{fmt::format("{} {}: {}", step, key, s.error())};
  }
  auto row = select.step();
  if (!row.ok()) {
    (void)select.reset();
    return Error{fmt::format("{} {}: {}", step, key, row.error())};
  }
  std::optional<std::string> value;
  if (*row) value = select.column_optional_text(0);
  // A cached statement left mid-query would keep its read transaction open.
  (void)select.reset();
  return value;
}

}  // namespace

Status set_setting_value(Connection& db, std::string_view key, std::string value) {
  auto stmt = db.prepare_cached(kUpsert);
  if (!stmt.ok()) return Error{fmt::format("set_setting_value prepare {}: {}", key, stmt.error())};
  Statement& upsert = **stmt;
  ResetOnExit reset(&upsert);
  const std::string step = fmt::format("set_setting_value {}", key);
  VSP_RETURN_IF_ERROR_AT(step, upsert.bind_all(key, value));
  VSP_RETURN_IF_ERROR_AT(step, upsert.run());
  return Ok();
}

Result<std::string> get_setting_string(Connection& db, std::string_view key,
                                       std::string_view fallback) {
  VSP_ASSIGN_OR_RETURN(auto value, read_value(db, key, "get_setting_string"));
  if (!value) return std::string(fallback);
  return std::move(*value);
}

Result<std::optional<std::string>> get_setting_optional_string(Connection& db,
                                                               std::string_view key) {
  return read_value(db, key, "get_setting_optional_string");
}

std::optional<int64_t> parse_setting_i64(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Parsed with its sign so that the lowest value, whose magnitude has no positive form, reads.
  std::string number = negative ? "-" + std::string(digits) : std::string(digits);
  int64_t value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

Result<std::optional<int64_t>> get_setting_i64(Connection& db, std::string_view key) {
  VSP_ASSIGN_OR_RETURN(auto text, get_setting_optional_string(db, key));
  if (!text) return std::optional<int64_t>{};
  return parse_setting_i64(*text);
}

bool setting_text_is_true(std::string_view text) {
  return text == "1" || text == "yes" || text == "true";
}

Result<bool> get_setting_bool(Connection& db, std::string_view key, bool fallback) {
  VSP_ASSIGN_OR_RETURN(auto text, get_setting_string(db, key, fallback ? "true" : "false"));
  return setting_text_is_true(text);
}

Status set_setting_value(Connection& db, SettingKey key, std::string value) {
  return set_setting_value(db, setting_key_text(key), std::move(value));
}

Result<std::string> get_setting_string(Connection& db, SettingKey key) {
  return get_setting_string(db, setting_key_text(key), setting_fallback(key).value_or(""));
}

Result<std::optional<std::string>> get_setting_optional_string(Connection& db, SettingKey key) {
  return get_setting_optional_string(db, setting_key_text(key));
}

Result<std::optional<int64_t>> get_setting_i64(Connection& db, SettingKey key) {
  return get_setting_i64(db, setting_key_text(key));
}

Result<bool> get_setting_bool(Connection& db, SettingKey key) {
  return get_setting_bool(db, setting_key_text(key),
                          setting_text_is_true(setting_fallback(key).value_or("false")));
}

}  // namespace vesperly
