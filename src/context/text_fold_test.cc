#include "context/text_fold.h"

#include <gtest/gtest.h>

namespace vesperly {
namespace {

TEST(Blank, unicode_white_space_only) {
  EXPECT_TRUE(is_blank(""));
  EXPECT_TRUE(is_blank("\xe2\x80\x83 \t"));  // em space
  EXPECT_FALSE(is_blank(" \xff "));
}

TEST(SplitWhitespace, drops_empty_pieces) {
  EXPECT_EQ(split_whitespace("  a\t\tb \xc2\xa0 c "),
            (std::vector<std::string_view>{"a", "b", "c"}));
  EXPECT_TRUE(split_whitespace(" \n ").empty());
}

TEST(AsciiCase, folds_only_ascii_letters) {
  EXPECT_TRUE(equals_ignore_ascii_case("Inbox", "INBOX"));
  EXPECT_FALSE(equals_ignore_ascii_case("\xc3\x89", "\xc3\xa9"));
  EXPECT_EQ(ascii_lower("\xc3\x89"
                        "Ab"),
            "\xc3\x89"
            "ab");
}

TEST(Splitting, keeps_empty_pieces_and_replaces_left_to_right) {
  EXPECT_EQ(split_at_any("a/b\\\\c/", "/\\"),
            (std::vector<std::string_view>{"a", "b", "", "c", ""}));
  EXPECT_EQ(replace_all("---", "--", "-"), "--");
}

}  // namespace
}  // namespace vesperly
