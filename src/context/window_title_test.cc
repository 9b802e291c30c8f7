#include "context/window_title.h"

#include <gtest/gtest.h>

namespace vesperly {
namespace {

using Segments = std::vector<std::string>;

struct SplitRow {
  std::string title;
  Segments segments;
};

class SplitWindowTitle : public ::testing::TestWithParam<SplitRow> {};

TEST_P(SplitWindowTitle, cuts_at_spaced_separators_only) {
  EXPECT_EQ(split_window_title(GetParam().title), GetParam().segments);
}

INSTANTIATE_TEST_SUITE_P(
    Titles, SplitWindowTitle,
    ::testing::Values(
        SplitRow{"", {}}, SplitRow{" \t ", {}},
        SplitRow{"One \u2014 Two \u2014 Three", {"One", "Two", "Three"}},
        SplitRow{"a - - b", {"a", "- b"}}, SplitRow{"well-known thing", {"well-known thing"}},
        SplitRow{"A  \t|\t B", {"A", "B"}}, SplitRow{"a|b - c", {"a|b", "c"}},
        SplitRow{"Doc \u2022 Site \u00b7 Page \u2013 Tab", {"Doc", "Site", "Page", "Tab"}},
        SplitRow{"x :: y \u203a z", {"x", "y", "z"}}, SplitRow{"Same - Same", {"Same", "Same"}},
        // " - " is cut before " | " is looked for, which then has no space after it.
        SplitRow{"x | - y", {"x |", "y"}}, SplitRow{"a - b - c - d", {"a", "b", "c", "d"}},
        SplitRow{std::string("left\0right", 10), {"left", "right"}},
        // Outer white space is gone before separators are looked for.
        SplitRow{" - lead - ", {"- lead -"}}));

TEST(FirstSegmentNotAppName, drops_the_name_and_its_longer_pieces) {
  EXPECT_EQ(first_segment_not_app_name({"Slack", "Slack Huddle", "sl", "#general"}, "slack"), "sl");
  EXPECT_EQ(first_segment_not_app_name({"sla", "General"}, "slack"), "General");
  EXPECT_EQ(first_segment_not_app_name({"SLACK"}, "slack"), std::nullopt);
  EXPECT_EQ(first_segment_not_app_name({}, "slack"), std::nullopt);
}

struct WithoutAppRow {
  std::optional<std::string> title;
  std::string app_name;
  Segments segments;
};

class TitleSegmentsWithoutApp : public ::testing::TestWithParam<WithoutAppRow> {};

TEST_P(TitleSegmentsWithoutApp, keeps_segments_that_say_more_than_the_app_name) {
  RawAppSnapshot snapshot;
  snapshot.window_title = GetParam().title;
  snapshot.app_name = GetParam().app_name;
  EXPECT_EQ(title_segments_without_app(snapshot), GetParam().segments);
}

INSTANTIATE_TEST_SUITE_P(
    Titles, TitleSegmentsWithoutApp,
    ::testing::Values(WithoutAppRow{"Inbox \u2014 Mail", "Mail", {"Inbox"}},
                      WithoutAppRow{"Inbox - MAIL - Mailbox", "Mail", {"Inbox"}},
                      WithoutAppRow{"ail - Ma - Inbox", "Mail", {"Ma", "Inbox"}},
                      WithoutAppRow{"Inbox - Mail", "", {}},
                      WithoutAppRow{std::nullopt, "Mail", {}}));

TEST(IsGenericTitle, compares_letters_and_digits_only) {
  for (const char* title : {"", "   ", "New Tab", "new-window", "Untitled", "DASHBOARD", "Home"}) {
    EXPECT_TRUE(is_generic_title(title)) << title;
  }
  for (const char* title : {"Home page", "Inbox (3)", "Welcome back"}) {
    EXPECT_FALSE(is_generic_title(title)) << title;
  }
}

}  // namespace
}  // namespace vesperly
