#include "activity/rfc3339_time.h"
#include "testing/case_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace vesperly {
namespace {

// 2024-03-01T10:00:00Z
constexpr int64_t kMarchFirst10Utc = 1709287200000;

struct Rfc3339Case {
  std::string text;
  std::optional<int64_t> expected;
};

void PrintTo(const Rfc3339Case& c, std::ostream* os) { *os << test::case_text(c.text); }

class ParseRfc3339Test : public ::testing::TestWithParam<Rfc3339Case> {};

TEST_P(ParseRfc3339Test, reads_instant_in_ms) {
  EXPECT_EQ(parse_rfc3339_ms(GetParam().text), GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Accepted, ParseRfc3339Test,
    ::testing::Values(Rfc3339Case{"2024-03-01T10:00:00Z", kMarchFirst10Utc},
                      Rfc3339Case{"2024-03-01T12:00:00+02:00", kMarchFirst10Utc},
                      Rfc3339Case{"2024-03-01T05:30:00-04:30", kMarchFirst10Utc},
                      Rfc3339Case{"2024-03-01t10:00:00z", kMarchFirst10Utc},
                      Rfc3339Case{"2024-03-01 10:00:00Z", kMarchFirst10Utc},
                      Rfc3339Case{"2024-03-01T10:00:00.5Z", kMarchFirst10Utc + 500},
                      Rfc3339Case{"2024-03-01T10:00:00.123456789Z", kMarchFirst10Utc + 123},
                      Rfc3339Case{"2024-02-29T00:00:00Z", 1709164800000},
                      Rfc3339Case{"1970-01-01T00:00:00Z", 0},
                      Rfc3339Case{"1969-12-31T23:59:59.500Z", -500},
                      Rfc3339Case{"2024-03-01T09:59:60Z", kMarchFirst10Utc}));

INSTANTIATE_TEST_SUITE_P(Refused, ParseRfc3339Test,
                         ::testing::Values(Rfc3339Case{"", std::nullopt},
                                           Rfc3339Case{"2024-03-01", std::nullopt},
                                           Rfc3339Case{"2024-03-01T10:00:00", std::nullopt},
                                           Rfc3339Case{"2024-03-01T10:00Z", std::nullopt},
                                           Rfc3339Case{"2024-03-01X10:00:00Z", std::nullopt},
                                           Rfc3339Case{"2023-02-29T10:00:00Z", std::nullopt},
                                           Rfc3339Case{"2024-13-01T10:00:00Z", std::nullopt},
                                           Rfc3339Case{"2024-03-01T24:00:00Z", std::nullopt},
                                           Rfc3339Case{"2024-03-01T10:00:00.Z", std::nullopt},
                                           Rfc3339Case{"2024-03-01T10:00:00+0200", std::nullopt},
                                           Rfc3339Case{"2024-03-01T10:00:00Z ", std::nullopt},
                                           Rfc3339Case{"yesterday", std::nullopt}));

}  // namespace
}  // namespace vesperly
