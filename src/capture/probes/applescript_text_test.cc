#include "capture/probes/applescript_text.h"

#include <gtest/gtest.h>

#include "capture/probes/probe_text.h"

namespace vesperly {
namespace {

struct QuoteCase {
  std::string in;
  std::string out;
};

class AppleScriptString : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(AppleScriptString, can_never_end_the_literal) {
  EXPECT_EQ(applescript_string_contents(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, AppleScriptString,
    ::testing::Values(QuoteCase{"Safari", "Safari"}, QuoteCase{"a\"b", "a\\\"b"},
                      // The backslash is escaped first, so \" cannot turn into an open quote.
                      QuoteCase{"a\\\"b", "a\\\\\\\"b"}, QuoteCase{"end\\", "end\\\\"},
                      QuoteCase{"line\nbreak\r\ttab\x7f", "linebreaktab"},
                      QuoteCase{"Caf\xc3\xa9", "Caf\xc3\xa9"}));

struct PidCase {
  std::string text;
  std::optional<int64_t> pid;
};

class PositivePid : public ::testing::TestWithParam<PidCase> {};

TEST_P(PositivePid, only_whole_positive_numbers) {
  EXPECT_EQ(parse_positive_pid(GetParam().text), GetParam().pid);
}

INSTANTIATE_TEST_SUITE_P(Texts, PositivePid,
                         ::testing::Values(PidCase{"501", 501}, PidCase{" +7 ", 7},
                                           PidCase{"0", std::nullopt}, PidCase{"-5", std::nullopt},
                                           PidCase{"-0", std::nullopt}, PidCase{"5x", std::nullopt},
                                           PidCase{"5 6", std::nullopt},
                                           PidCase{"1.0", std::nullopt}, PidCase{"", std::nullopt},
                                           PidCase{"+", std::nullopt},
                                           PidCase{"9223372036854775807", INT64_MAX},
                                           PidCase{"9223372036854775808", std::nullopt}));

TEST(SplitLines, line_feeds_with_optional_carriage_returns) {
  EXPECT_EQ(split_lines("a\r\nb\n\nc"), (std::vector<std::string_view>{"a", "b", "", "c"}));
  EXPECT_EQ(split_lines("a\n"), (std::vector<std::string_view>{"a"}));
  EXPECT_TRUE(split_lines("").empty());
}

}  // namespace
}  // namespace vesperly
