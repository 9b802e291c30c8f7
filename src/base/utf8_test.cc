#include "base/utf8.h"
#include "testing/case_names.h"

#include <cctype>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace vesperly {
namespace {

struct SanitizeCase {
  const char* name;
  std::string input;
  std::string expected;
};

void PrintTo(const SanitizeCase& c, std::ostream* os) { *os << c.name; }

const std::string kFffd = "\xef\xbf\xbd";

class Utf8Sanitize : public ::testing::TestWithParam<SanitizeCase> {};

TEST_P(Utf8Sanitize, replaces_each_invalid_sequence_once) {
  const SanitizeCase& c = GetParam();
  EXPECT_EQ(utf8_sanitize(c.input), c.expected);
  EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected);
  EXPECT_TRUE(is_valid_utf8(utf8_sanitize(c.input)));
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, Utf8Sanitize,
    ::testing::Values(
        SanitizeCase{"ascii", "plain text", "plain text"},
        SanitizeCase{"multibyte", "caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x98\x80",
                     "caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x98\x80"},
        SanitizeCase{"stray_continuation", "a\x80z", "a" + kFffd + "z"},
        SanitizeCase{"lone_ff", "\xff", kFffd},
        SanitizeCase{"overlong_slash", "\xc0\xaf", kFffd + kFffd},
        SanitizeCase{"surrogate", "\xed\xa0\x80", kFffd + kFffd + kFffd},
        SanitizeCase{"past_10ffff", "\xf4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
        // A truncated sequence is one maximal subpart: one replacement, the next byte kept.
        SanitizeCase{"truncated_then_ascii",
                     "\xe2\x9c"
                     "x",
                     kFffd + "x"},
        SanitizeCase{"truncated_at_end", "ok\xf0\x9f\x98", "ok" + kFffd},
        // Long texts are checked in eight-byte strides of ASCII: a bad byte anywhere in or after
        // a stride is still found.
        SanitizeCase{"stray_continuation_after_long_ascii",
                     "sixteen ascii ch\x80"
                     "end",
                     "sixteen ascii ch" + kFffd + "end"},
        SanitizeCase{"lone_ff_inside_an_ascii_stride", "abcdefg\xffhijklmnop",
                     "abcdefg" + kFffd + "hijklmnop"},
        SanitizeCase{"long_text_truncated_at_end", "a document title \xe2\x9c",
                     "a document title " + kFffd},
        SanitizeCase{"embedded_nul_is_valid", std::string("a\0b", 3), std::string("a\0b", 3)},
        // And in strides of 16 and 64: a bad byte past several of them, in the last bytes of
        // one, or after a valid sequence that ends a run, is still found.
        SanitizeCase{"stray_continuation_after_two_wide_strides",
                     std::string(130, 'a') + "\x80" + std::string(20, 'b'),
                     std::string(130, 'a') + kFffd + std::string(20, 'b')},
        SanitizeCase{"lone_ff_in_the_last_byte_of_a_wide_stride",
                     std::string(63, 'a') + "\xff" + std::string(64, 'c'),
                     std::string(63, 'a') + kFffd + std::string(64, 'c')},
        SanitizeCase{"surrogate_after_a_sequence_inside_wide_strides",
                     std::string(70, 'a') + "\xc3\xa9" + std::string(80, 'd') + "\xed\xa0\x80" +
                         std::string(17, 'e'),
                     std::string(70, 'a') + "\xc3\xa9" + std::string(80, 'd') + kFffd + kFffd +
                         kFffd + std::string(17, 'e')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Utf8Decode, gives_code_points_and_lengths) {
  Utf8Step step = decode_utf8_at("\xf0\x9f\x98\x80", 0);
  EXPECT_EQ(step.code_point, 0x1F600u);
  EXPECT_EQ(step.length, 4u);
  EXPECT_TRUE(step.valid);
  std::string out;
  append_utf8(out, 0x1F600);
  append_utf8(out, 0xD800);  // a surrogate cannot be written
  EXPECT_EQ(out, "\xf0\x9f\x98\x80" + kFffd);
}

struct TrimCase {
  std::string input;
  std::string both;
  std::string end;
};

void PrintTo(const TrimCase& c, std::ostream* os) { *os << test::case_text(c.input); }

class TrimUnicodeWhiteSpace : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimUnicodeWhiteSpace, removes_white_space_at_the_ends_only) {
  EXPECT_EQ(trim_unicode_white_space(GetParam().input), GetParam().both);
  EXPECT_EQ(trim_unicode_white_space_end(GetParam().input), GetParam().end);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TrimUnicodeWhiteSpace,
    ::testing::Values(TrimCase{"", "", ""}, TrimCase{" \t\r\n", "", ""},
                      TrimCase{" a b ", "a b", " a b"},
                      // U+00A0, U+2003, U+3000 around, U+200B (not white space) kept.
                      TrimCase{"\xc2\xa0x\xe2\x80\x83", "x", "\xc2\xa0x"},
                      TrimCase{"\xe3\x80\x80\xe2\x80\x8by", "\xe2\x80\x8by",
                               "\xe3\x80\x80\xe2\x80\x8by"},
                      // An invalid byte is not white space.
                      TrimCase{" \xff ", "\xff", " \xff"}));

}  // namespace
}  // namespace vesperly
