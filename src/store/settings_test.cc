#include "store/settings.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "store/schema.h"

namespace vesperly {
namespace {

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(opened.ok()) << opened.error();
    db = std::move(opened).value();
    ASSERT_TRUE(init_schema(db).ok());
    ASSERT_TRUE(db.exec("DELETE FROM local_settings").ok());
  }
  Connection db;
};

TEST_F(SettingsTest, set_then_get_overwrites_one_row) {
  ASSERT_TRUE(set_setting_value(db, "plan", "free").ok());
  ASSERT_TRUE(set_setting_value(db, "plan", "pro").ok());
  EXPECT_EQ(*get_setting_string(db, "plan", "none"), "pro");
  EXPECT_EQ(**get_setting_optional_string(db, "plan"), "pro");
  auto count = db.prepare("SELECT count(*) FROM local_settings WHERE key = 'plan'");
  ASSERT_TRUE(count.ok() && *count->step());
  EXPECT_EQ(count->column_int64(0), 1);
}

TEST_F(SettingsTest, missing_key_yields_the_default_or_nothing) {
  EXPECT_EQ(*get_setting_string(db, "plan", "free"), "free");
  EXPECT_EQ(*get_setting_optional_string(db, "plan"), std::nullopt);
  EXPECT_EQ(*get_setting_i64(db, "lastProcessStartedAtMs"), std::nullopt);
  EXPECT_TRUE(*get_setting_bool(db, "trackingEnabled", true));
  EXPECT_FALSE(*get_setting_bool(db, "privateMode", false));
}

struct BoolCase {
  const char* name;
  std::string stored;
  bool expected;
};

class SettingBoolTest : public SettingsTest, public ::testing::WithParamInterface<BoolCase> {};

TEST_P(SettingBoolTest, only_exact_true_texts_read_true) {
  ASSERT_TRUE(set_setting_value(db, "privateMode", GetParam().stored).ok());
  EXPECT_EQ(*get_setting_bool(db, "privateMode", true), GetParam().expected)
      << "'" << GetParam().stored << "'";
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SettingBoolTest,
    ::testing::Values(BoolCase{"true", "true", true}, BoolCase{"one", "1", true},
                      BoolCase{"yes", "yes", true}, BoolCase{"capitals", "TRUE", false},
                      BoolCase{"capital_initial", "True", false}, BoolCase{"on", "on", false},
                      BoolCase{"leading_blank", " true", false}, BoolCase{"empty", "", false},
                      BoolCase{"false", "false", false}),
    [](const auto& info) { return std::string(info.param.name); });

struct I64Case {
  const char* name;
  std::string text;
  std::optional<int64_t> expected;
};

class SettingI64Test : public ::testing::TestWithParam<I64Case> {};

TEST_P(SettingI64Test, parses_signed_decimal_digits_only) {
  EXPECT_EQ(parse_setting_i64(GetParam().text), GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SettingI64Test,
    ::testing::Values(
        I64Case{"plus_sign", "+42", 42}, I64Case{"minus_zero", "-0", 0},
        I64Case{"digits", "17", 17}, I64Case{"smallest", "-9223372036854775808", INT64_MIN},
        I64Case{"largest", "9223372036854775807", INT64_MAX},
        I64Case{"one_above_largest", "9223372036854775808", std::nullopt},
        I64Case{"leading_blank", " 42", std::nullopt},
        I64Case{"trailing_blank", "42 ", std::nullopt},
        I64Case{"decimal_point", "4.2", std::nullopt}, I64Case{"lone_plus", "+", std::nullopt},
        I64Case{"lone_minus", "-", std::nullopt}, I64Case{"two_signs", "+-5", std::nullopt},
        I64Case{"empty", "", std::nullopt}, I64Case{"hex", "0x10", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsTest, i64_reads_through_the_table) {
  ASSERT_TRUE(set_setting_value(db, "lastProcessStartedAtMs", "1700000000000").ok());
  EXPECT_EQ(*get_setting_i64(db, "lastProcessStartedAtMs"), 1700000000000);
}

TEST_F(SettingsTest, engine_errors_name_the_step_and_the_key) {
  ASSERT_TRUE(db.exec("DROP TABLE local_settings").ok());
  EXPECT_EQ(get_setting_string(db, "plan", "free").error(),
            "get_setting_string prepare plan: no such table: local_settings");
  EXPECT_EQ(get_setting_optional_string(db, "plan").error(),
            "get_setting_optional_string prepare plan: no such table: local_settings");
  EXPECT_EQ(set_setting_value(db, "plan", "pro").error(),
            "set_setting_value prepare plan: no such table: local_settings");
}

TEST_F(SettingsTest, reader_connection_refuses_the_write_with_the_key) {
  ASSERT_TRUE(db.exec("PRAGMA query_only = ON").ok());
  auto status = set_setting_value(db, "plan", "pro");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().rfind("set_setting_value plan: ", 0), 0u) << status.error();
}

}  // namespace
}  // namespace vesperly
