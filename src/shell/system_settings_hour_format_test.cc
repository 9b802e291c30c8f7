// The hour format the system's forced 24-hour preference gives, and its text both ways.
#include "shell/system_settings.h"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "testing/temp_home.h"

namespace vesperly {
namespace {

using nlohmann::json;

struct HourCase {
  const char* name;
  json defaults;  // the NSGlobalDomain members
  HourFormat expected;
};

class HourFormats : public ::testing::TestWithParam<HourCase> {
 protected:
  test::TempHome home;
  AppHandle app;
};

TEST_P(HourFormats, follow_the_forced_24_hour_preference) {
  home.write_file("macsim/desktop.json",
                  json{{"defaults", {{"NSGlobalDomain", GetParam().defaults}}}}.dump());
  EXPECT_EQ(detect_hour_format_blocking(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HourFormats,
    ::testing::Values(HourCase{"one", {{"AppleICUForce24HourTime", "1"}}, HourFormat::k24h},
                      HourCase{"true", {{"AppleICUForce24HourTime", true}}, HourFormat::k24h},
                      HourCase{"zero", {{"AppleICUForce24HourTime", 0}}, HourFormat::k12h},
                      HourCase{"missing", json::object(), HourFormat::kUnknown},
                      HourCase{
                          "other", {{"AppleICUForce24HourTime", "yes"}}, HourFormat::kUnknown}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HourFormatText, goes_both_ways) {
  for (HourFormat f : {HourFormat::k24h, HourFormat::k12h, HourFormat::kUnknown}) {
    EXPECT_EQ(hour_format_from_text(hour_format_text(f)), f);
  }
  EXPECT_EQ(hour_format_text(HourFormat::k24h), "24h");
  EXPECT_EQ(hour_format_from_text("24H"), HourFormat::kUnknown);
}

}  // namespace
}  // namespace vesperly
