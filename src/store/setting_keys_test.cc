#include "store/setting_keys.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>
#include <string>

#include "store/schema.h"
#include "store/settings.h"

namespace vesperly {
namespace {

struct KeyCase {
  SettingKey key;
  const char* stored;
  std::optional<std::string_view> fallback;  // what a reader sees with no row
  std::optional<std::string_view> seeded;    // what a fresh store holds
};

class SettingKeyTest : public ::testing::TestWithParam<KeyCase> {
 protected:
  void SetUp() override {
    auto opened = Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(opened.ok()) << opened.error();
    db = std::move(opened).value();
    ASSERT_TRUE(init_schema(db).ok());
  }
  Connection db;
};

TEST_P(SettingKeyTest, key_has_its_stored_text_fallback_and_first_start_value) {
  const KeyCase& c = GetParam();
  EXPECT_EQ(setting_key_text(c.key), c.stored);
  EXPECT_EQ(parse_setting_key(c.stored), c.key);
  EXPECT_EQ(setting_fallback(c.key), c.fallback);

  auto stored = get_setting_optional_string(db, c.key);
  ASSERT_TRUE(stored.ok()) << stored.error();
  if (c.key == SettingKey::kDeviceId) {
    // A fresh identifier, not the reader's fallback.
    ASSERT_TRUE(stored->has_value());
    EXPECT_EQ((*stored)->rfind("device_", 0), 0u) << **stored;
    EXPECT_NE(**stored, "device_local");
  } else {
    EXPECT_EQ(*stored, c.seeded ? std::optional<std::string>(*c.seeded) : std::nullopt);
  }

  ASSERT_TRUE(db.exec("DELETE FROM local_settings").ok());
  EXPECT_EQ(*get_setting_string(db, c.key), c.fallback.value_or(""));
  ASSERT_TRUE(set_setting_value(db, c.key, "17").ok());
  EXPECT_EQ(*get_setting_string(db, std::string_view(c.stored), "<none>"), "17");
}

INSTANTIATE_TEST_SUITE_P(
    Keys, SettingKeyTest,
    ::testing::Values(
        KeyCase{SettingKey::kDeviceId, "deviceId", "device_local", std::nullopt},
        KeyCase{SettingKey::kTrackingEnabled, "trackingEnabled", "true", "true"},
        KeyCase{SettingKey::kPrivateMode, "privateMode", "false", "false"},
        KeyCase{SettingKey::kCaptureLevel, "captureLevel", "deep_context", "deep_context"},
        KeyCase{SettingKey::kExcludedApps, "excludedApps", "[]", "[]"},
        KeyCase{SettingKey::kExcludedDomains, "excludedDomains", "[]", "[]"},
        KeyCase{SettingKey::kPlan, "plan", "free", std::nullopt},
        KeyCase{SettingKey::kLastProcessEndedCleanly, "lastProcessEndedCleanly", "true", "true"},
        KeyCase{SettingKey::kLastProcessStartedAtMs, "lastProcessStartedAtMs", std::nullopt,
                std::nullopt},
        KeyCase{SettingKey::kLastLaunchAgentRestartAtMs, "lastLaunchAgentRestartAtMs",
                std::nullopt, std::nullopt},
        KeyCase{SettingKey::kLastCaptureTickAtMs, "lastCaptureTickAtMs", std::nullopt,
                std::nullopt},
        KeyCase{SettingKey::kLastRecoveryReason, "lastRecoveryReason", "none", "none"}),
    [](const auto& info) { return std::string(info.param.stored); });

TEST(SettingKeys, the_table_names_every_key_once_and_only_its_own_texts_parse) {
  EXPECT_EQ(setting_keys().size(), 12u);
  for (const SettingKeyInfo& info : setting_keys()) {
    EXPECT_EQ(parse_setting_key(info.text), info.key) << info.text;
  }
  EXPECT_EQ(parse_setting_key("Plan"), std::nullopt);
  EXPECT_EQ(parse_setting_key(""), std::nullopt);
}

TEST(SettingKeys, a_flag_without_a_row_reads_its_fallback) {
  auto opened = Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  ASSERT_TRUE(opened.ok());
  ASSERT_TRUE(init_schema(*opened).ok());
  ASSERT_TRUE(opened->exec("DELETE FROM local_settings").ok());
  EXPECT_TRUE(*get_setting_bool(*opened, SettingKey::kTrackingEnabled));
  EXPECT_FALSE(*get_setting_bool(*opened, SettingKey::kPrivateMode));
  EXPECT_EQ(*get_setting_i64(*opened, SettingKey::kLastCaptureTickAtMs), std::nullopt);
}

}  // namespace
}  // namespace vesperly
