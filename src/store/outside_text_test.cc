#include "store/outside_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace vesperly {
namespace {

struct CleanCase {
  const char* name;
  std::string text;
  size_t max_bytes;
  std::string expected;
};

void PrintTo(const CleanCase& c, std::ostream* os) { *os << c.name; }

class CleanOutsideText : public ::testing::TestWithParam<CleanCase> {};

TEST_P(CleanOutsideText, drops_controls_and_caps_on_a_character_boundary) {
  EXPECT_EQ(clean_outside_text(GetParam().text, GetParam().max_bytes), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CleanOutsideText,
    ::testing::Values(CleanCase{"plain_title_unchanged", "README.md — vesperly", 2048,
                                "README.md — vesperly"},
                      CleanCase{"c0_del_and_c1_dropped", "a\tb\nc\x7f" "d\xc2\x85" "e\x1b[0m", 2048,
                                "abcde[0m"},
                      CleanCase{"cut_before_a_character_that_would_pass", "ab\xc3\xa9", 3, "ab"},
                      CleanCase{"long_title_capped", std::string(1'600'000, 'x'), 2048,
                                std::string(2048, 'x')}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vesperly
