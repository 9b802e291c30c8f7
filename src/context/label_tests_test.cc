#include "context/label_tests.h"

#include <gtest/gtest.h>

namespace vesperly {
namespace {

struct LabelRow {
  std::string text;
  bool expected;
};

class LooksLikeFileName : public ::testing::TestWithParam<LabelRow> {};

TEST_P(LooksLikeFileName, short_alphanumeric_last_extension) {
  EXPECT_EQ(looks_like_file_name(GetParam().text), GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Labels, LooksLikeFileName,
    ::testing::Values(LabelRow{"main.rs", true}, LabelRow{"archive.tar.gz", true},
                      LabelRow{".env", true}, LabelRow{"notes.", true},
                      LabelRow{"file.12345678", true}, LabelRow{"file.123456789", false},
                      LabelRow{"v1.2.3-beta", false}, LabelRow{"README", false},
                      LabelRow{"page.html?x=1", false}, LabelRow{"main.rs ", false}));

class LooksLikeIssueKey : public ::testing::TestWithParam<LabelRow> {};

TEST_P(LooksLikeIssueKey, uppercase_prefix_dash_digits_as_first_token) {
  EXPECT_EQ(looks_like_issue_key(GetParam().text), GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Labels, LooksLikeIssueKey,
    ::testing::Values(LabelRow{"ABC-123", true}, LabelRow{"AB-1", true},
                      LabelRow{"ABCDEFGHIJ-7", true}, LabelRow{"ABCDEFGHIJK-7", false},
                      LabelRow{"ABC-123: Fix login", true}, LabelRow{"[ABC-123] Fix", true},
                      LabelRow{"(OPS-9),", true}, LabelRow{"Fix ABC-123", false},
                      LabelRow{"abc-123", false}, LabelRow{"A-1", false}, LabelRow{"ABC-", false},
                      LabelRow{"ABC-12a", false}, LabelRow{"ABC123", false},
                      LabelRow{"ABC-1-2", false}, LabelRow{"", false}, LabelRow{"  ", false}));

TEST(MentionsDebugWork, any_debug_word_inside_the_joined_texts) {
  EXPECT_TRUE(mentions_debug_work({"Run Tests"}));
  EXPECT_TRUE(mentions_debug_work({"contest"}));
  EXPECT_TRUE(mentions_debug_work({"main", "Branch: dev"}));
  EXPECT_FALSE(mentions_debug_work({"de", "bug"}));  // joined with a space
  EXPECT_FALSE(mentions_debug_work({}));
  EXPECT_FALSE(mentions_debug_work({"Editor"}));
}

TEST(MentionsChatService, tests_the_text_as_given) {
  EXPECT_TRUE(mentions_chat_service("app.slack.com"));
  EXPECT_TRUE(mentions_chat_service("teams.microsoft.com"));
  EXPECT_FALSE(mentions_chat_service("Slack.com"));
  EXPECT_FALSE(mentions_chat_service("example.com"));
}

}  // namespace
}  // namespace vesperly
