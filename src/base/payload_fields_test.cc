#include "base/payload_fields.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace vesperly {
namespace {

nlohmann::json parsed(const std::string& text) {
  auto value = parse_payload_json(text);
  EXPECT_TRUE(value.ok()) << text;
  return value.ok() ? *value : nlohmann::json();
}

struct WholeCase {
  const char* name;
  std::string payload;
  int64_t expected;
};

class WholeNumberReadingTest : public ::testing::TestWithParam<WholeCase> {};

TEST_P(WholeNumberReadingTest, reads_started_at_ms) {
  EXPECT_EQ(json_started_at_ms(parsed(GetParam().payload)), GetParam().expected)
      << GetParam().payload;
}

INSTANTIATE_TEST_SUITE_P(
    Members, WholeNumberReadingTest,
    ::testing::Values(
        WholeCase{"integer", R"({"startedAtMs":42})", 42},
        WholeCase{"negative_integer", R"({"startedAtMs":-5})", -5},
        // Whole numbers written with a fraction or exponent are truncated.
        WholeCase{"whole_written_with_fraction", R"({"startedAtMs":42.0})", 42},
        WholeCase{"fraction_truncated", R"({"startedAtMs":1.5})", 1},
        WholeCase{"negative_fraction_truncated_toward_zero", R"({"startedAtMs":-2.5})", -2},
        WholeCase{"exponent", R"({"startedAtMs":1e3})", 1000},
        WholeCase{"largest", R"({"startedAtMs":9223372036854775807})", INT64_MAX},
        WholeCase{"smallest", R"({"startedAtMs":-9223372036854775808})", INT64_MIN},
        WholeCase{"unsigned_above_range", R"({"startedAtMs":18446744073709551615})", 0},
        WholeCase{"one_above_range", R"({"startedAtMs":9223372036854775808})", 0},
        WholeCase{"huge_float", R"({"startedAtMs":1e300})", 0},
        WholeCase{"text_of_digits", R"({"startedAtMs":"42"})", 0},
        WholeCase{"boolean", R"({"startedAtMs":true})", 0},
        WholeCase{"null", R"({"startedAtMs":null})", 0}, WholeCase{"missing", R"({"other":1})", 0},
        WholeCase{"payload_is_array", R"([{"startedAtMs":42}])", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextReading, only_texts_read_and_an_empty_text_is_kept) {
  auto v = parsed(R"({"a":"x","empty":"","n":null,"num":3,"flag":true})");
  EXPECT_EQ(json_string_field(v, "a"), "x");
  EXPECT_EQ(json_string_field(v, "empty"), "");
  EXPECT_EQ(json_string_field(v, "n"), std::nullopt);
  EXPECT_EQ(json_string_field(v, "num"), std::nullopt);
  EXPECT_EQ(json_string_field(v, "flag"), std::nullopt);
  EXPECT_EQ(json_string_field(v, "missing"), std::nullopt);
  EXPECT_EQ(json_string_field(parsed(R"("a")"), "a"), std::nullopt);
}

TEST(RealAndFlagReadings, numbers_convert_and_only_booleans_flag) {
  auto v = parsed(R"({"r":2.5,"i":3,"t":"2.5","yes":true,"no":false,"one":1})");
  EXPECT_DOUBLE_EQ(json_real_field(v, "r"), 2.5);
  EXPECT_DOUBLE_EQ(json_real_field(v, "i"), 3.0);
  EXPECT_DOUBLE_EQ(json_real_field(v, "t"), 0.0);
  EXPECT_TRUE(json_flag_field(v, "yes"));
  EXPECT_FALSE(json_flag_field(v, "no"));
  EXPECT_FALSE(json_flag_field(v, "one"));
  EXPECT_FALSE(json_flag_field(v, "missing"));
}

TEST(ParsePayloadJson, invalid_text_gives_the_readers_message) {
  auto bad = parse_payload_json("{not json");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().find("parse error"), std::string::npos) << bad.error();
}

}  // namespace
}  // namespace vesperly
