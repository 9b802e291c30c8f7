#include "base/unicode_lower.h"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace vesperly {
namespace {

struct LowerCase {
  const char* name;
  std::string input;
  std::string expected;
};

void PrintTo(const LowerCase& c, std::ostream* os) { *os << c.name; }

class UnicodeLower : public ::testing::TestWithParam<LowerCase> {};

TEST_P(UnicodeLower, lowers_every_script) {
  EXPECT_EQ(unicode_lower(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, UnicodeLower,
    ::testing::Values(
        LowerCase{"ascii", "Example.COM:8080", "example.com:8080"},
        LowerCase{"latin1", "\xc3\x80\xc3\x89\xc3\x8e\xc3\x95\xc3\x9c\xc3\x98\xc3\x9e",
                  "\xc3\xa0\xc3\xa9\xc3\xae\xc3\xb5\xc3\xbc\xc3\xb8\xc3\xbe"},
        // The multiplication sign sits among the capitals and has no lower case.
        LowerCase{"latin1_times_sign_kept", "\xc3\x97", "\xc3\x97"},
        LowerCase{"y_diaeresis_leaves_latin1", "\xc5\xb8", "\xc3\xbf"},
        // Ā Ğ Ł Ő Ž
        LowerCase{"latin_extended_a", "\xc4\x80\xc4\x9e\xc5\x81\xc5\x90\xc5\xbd",
                  "\xc4\x81\xc4\x9f\xc5\x82\xc5\x91\xc5\xbe"},
        // Ə Ǆ Ș
        LowerCase{"latin_extended_b", "\xc6\x8f\xc7\x84\xc8\x98", "\xc9\x99\xc7\x86\xc8\x99"},
        // ẞ (capital sharp s) becomes ß.
        LowerCase{"capital_sharp_s", "\xe1\xba\x9e", "\xc3\x9f"},
        // İ lower-cases to i followed by a combining dot above.
        LowerCase{"dotted_capital_i_expands", "\xc4\xb0stanbul", "i\xcc\x87stanbul"},
        // ΑΒΓ Ω
        LowerCase{"greek", "\xce\x91\xce\x92\xce\x93 \xce\xa9",
                  "\xce\xb1\xce\xb2\xce\xb3 \xcf\x89"},
        // ΟΔΟΣ: a capital sigma ending a word becomes the final form ς...
        LowerCase{"greek_final_sigma", "\xce\x9f\xce\x94\xce\x9f\xce\xa3",
                  "\xce\xbf\xce\xb4\xce\xbf\xcf\x82"},
        // ...but not at the start of a word, nor when the word goes on after a dot.
        LowerCase{"greek_initial_sigma", "\xce\xa3\xce\x91", "\xcf\x83\xce\xb1"},
        LowerCase{"greek_sigma_before_dot_and_letters", "\xce\x91\xce\xa3.com",
                  "\xce\xb1\xcf\x83.com"},
        LowerCase{"greek_sigma_before_dot_at_end", "\xce\x91\xce\xa3.", "\xce\xb1\xcf\x82."},
        // ПРИВЕТ Ё Ї
        LowerCase{"cyrillic", "\xd0\x9f\xd0\xa0\xd0\x98\xd0\x92\xd0\x95\xd0\xa2 \xd0\x81 \xd0\x87",
                  "\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xd1\x91 \xd1\x97"},
        // Armenian Ա and fullwidth Ａ.
        LowerCase{"armenian_and_fullwidth", "\xd4\xb1\xef\xbc\xa1", "\xd5\xa1\xef\xbd\x81"},
        LowerCase{"caseless_scripts_unchanged", "\xe6\x97\xa5\xe6\x9c\xac 123",
                  "\xe6\x97\xa5\xe6\x9c\xac 123"},
        LowerCase{"invalid_bytes_replaced", "A\xffZ", "a\xef\xbf\xbdz"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimpleLower, maps_alternating_runs_only_at_their_capitals) {
  EXPECT_EQ(simple_lower(0x0100), 0x0101u);  // Ā
  EXPECT_EQ(simple_lower(0x0101), 0x0101u);  // ā stays
  EXPECT_EQ(simple_lower(0x0131), 0x0131u);  // dotless ı has no lower form
  EXPECT_TRUE(is_cased(0x03C3));
  EXPECT_FALSE(is_cased('.'));
}

}  // namespace
}  // namespace vesperly
