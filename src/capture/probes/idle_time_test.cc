#include "capture/probes/idle_time.h"

#include <gtest/gtest.h>

#include "testing/probe_fixture_test_support.h"

namespace vesperly {
namespace {

class IdleTime : public test::ProbeTest {};

TEST_F(IdleTime, reads_whole_seconds_from_the_hid_system) {
  desktop({{"idleSeconds", 300}});
  EXPECT_EQ(read_idle_seconds(), 300);
  ASSERT_EQ(calls_of("ioreg").size(), 1u);
  EXPECT_EQ(calls_of("ioreg")[0]["args"], nlohmann::json({"-c", "IOHIDSystem"}));
}

TEST_F(IdleTime, no_answer_is_no_idle_time) {
  answer("ioreg", "IOHIDSystem", "");
  EXPECT_EQ(read_idle_seconds(), std::nullopt);
}

struct ParseCase {
  std::string output;
  std::optional<int64_t> seconds;
};

class IdleParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(IdleParse, first_matching_line_decides) {
  EXPECT_EQ(parse_idle_seconds(GetParam().output), GetParam().seconds);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, IdleParse,
    ::testing::Values(ParseCase{"  |   \"HIDIdleTime\" = 1999999999\n", 1},
                      ParseCase{"\"HIDIdleTime\" = +5000000000 \r\n", 5},
                      // Truncated toward zero, not floored.
                      ParseCase{"\"HIDIdleTime\" = -1500000000\n", -1},
                      ParseCase{"\"HIDIdleTime\" = 12.5\n", std::nullopt},
                      ParseCase{"\"HIDIdleTime\" = -\n", std::nullopt},
                      // A broken first line is not rescued by a later one.
                      ParseCase{"\"HIDIdleTime\" = x\n\"HIDIdleTime\" = 9000000000\n",
                                std::nullopt},
                      // The marker needs its blanks around '='.
                      ParseCase{"\"HIDIdleTime\"=9000000000\n", std::nullopt},
                      ParseCase{"\"HIDIdleTimeDelta\" = 9000000000\n", std::nullopt},
                      ParseCase{"", std::nullopt}));

}  // namespace
}  // namespace vesperly
