// The settings table local_settings: text values by key, read and written on a connection the
// caller already holds. Getters never fail for a missing key; errors name the key.
// Thread-safety: no locking of its own; the caller's db_read_lock / db_write_lock guard
// serialises use of the connection. set_setting_value needs the writer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "store/setting_keys.h"
#include "store/sqlite.h"

namespace vesperly {

Status set_setting_value(Connection& db, std::string_view key, std::string value);

// The stored text, or a copy of `fallback` when there is no row or the value is NULL.
Result<std::string> get_setting_string(Connection& db, std::string_view key,
                                       std::string_view fallback);

Result<std::optional<std::string>> get_setting_optional_string(Connection& db,
                                                               std::string_view key);

// A decimal integer: an optional "+" or "-", then ASCII digits only, within the signed 64-bit
// range. Absent or unparsable reads as nothing.
Result<std::optional<int64_t>> get_setting_i64(Connection& db, std::string_view key);

// True exactly for the texts "1", "yes" and "true" (case-sensitive).
Result<bool> get_setting_bool(Connection& db, std::string_view key, bool fallback);

// The same readings of one of the program's own keys, falling back to its table value (the
// times have none, and read as nothing when absent).
Status set_setting_value(Connection& db, SettingKey key, std::string value);
Result<std::string> get_setting_string(Connection& db, SettingKey key);
Result<std::optional<std::string>> get_setting_optional_string(Connection& db, SettingKey key);
Result<std::optional<int64_t>> get_setting_i64(Connection& db, SettingKey key);
Result<bool> get_setting_bool(Connection& db, SettingKey key);

// The boolean reading of a stored settings text.
bool setting_text_is_true(std::string_view text);

// The parse rule of get_setting_i64, on a text.
std::optional<int64_t> parse_setting_i64(std::string_view text);

}  // namespace vesperly
