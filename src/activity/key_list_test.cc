#include "activity/key_list.h"
#include "testing/case_names.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace vesperly {
namespace {

struct ParseCase {
  std::string stored;
  std::vector<std::string> expected;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << test::case_text(c.stored); }

class ParseKeyListTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseKeyListTest, reads_only_arrays_of_texts) {
  EXPECT_EQ(parse_key_list(GetParam().stored), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    StoredTexts, ParseKeyListTest,
    ::testing::Values(ParseCase{R"(["a","b"])", {"a", "b"}}, ParseCase{"[]", {}}, ParseCase{"", {}},
                      ParseCase{"not json", {}}, ParseCase{R"("a")", {}},
                      ParseCase{R"({"a":1})", {}}, ParseCase{R"(["a",1])", {}},
                      ParseCase{R"(["a",null])", {}},
                      ParseCase{"[\"caf\xc3\xa9\"]", {"caf\xc3\xa9"}},
                      ParseCase{"[\"bad\xff\"]", {}},
                      ParseCase{R"(["q\"uote","back\\slash"])", {"q\"uote", "back\\slash"}}));

TEST(KeyListTextTest, writes_compact_json_with_escapes_and_raw_utf8) {
  EXPECT_EQ(key_list_text({}), "[]");
  EXPECT_EQ(key_list_text({"a", "b"}), R"(["a","b"])");
  EXPECT_EQ(key_list_text({"q\"uote", "back\\slash", "tab\t", "caf\xc3\xa9"}),
            "[\"q\\\"uote\",\"back\\\\slash\",\"tab\\t\",\"caf\xc3\xa9\"]");
}

TEST(KeyListTextTest, replaces_invalid_utf8_instead_of_throwing) {
  EXPECT_EQ(key_list_text({"bad\xff"}), "[\"bad\xef\xbf\xbd\"]");
  EXPECT_EQ(json_string_form("bad\xff"), "\"bad\xef\xbf\xbd\"");
}

TEST(KeyListTextTest, round_trips_through_the_reader) {
  const std::vector<std::string> keys = {"repo:o/r", "x\",\"y", "\x01", ""};
  EXPECT_EQ(parse_key_list(key_list_text(keys)), keys);
}

TEST(JsonStringFormTest, quotes_and_escapes_the_key) {
  EXPECT_EQ(json_string_form("domain:a.com"), "\"domain:a.com\"");
  // A key holding quotes cannot pose as the boundary between two elements.
  EXPECT_EQ(json_string_form("a\",\"b"), "\"a\\\",\\\"b\"");
}

TEST(KeyListEditTest, append_and_remove_compare_whole_elements) {
  std::vector<std::string> keys = {"a", "ab"};
  append_unique_key(keys, "a");
  append_unique_key(keys, "b");
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "ab", "b"}));
  EXPECT_TRUE(key_list_contains(keys, "ab"));
  EXPECT_FALSE(key_list_contains(keys, "A"));
  keys.push_back("a");
  remove_key(keys, "a");
  EXPECT_EQ(keys, (std::vector<std::string>{"ab", "b"}));
}

}  // namespace
}  // namespace vesperly
