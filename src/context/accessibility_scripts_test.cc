#include "context/accessibility_scripts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesperly {
namespace {

using Labels = std::vector<std::string>;

TEST(PushUniqueLabel, refuses_absent_blank_case_duplicates_and_full_lists) {
  Labels list;
  push_unique_label(list, std::nullopt, 8);
  push_unique_label(list, " \t ", 8);
  push_unique_label(list, "  Inbox ", 8);
  push_unique_label(list, "INBOX", 8);
  EXPECT_EQ(list, (Labels{"Inbox"}));
  for (int i = 0; i < 10; ++i) push_unique_label(list, "item " + std::to_string(i), 8);
  EXPECT_EQ(list.size(), 8u);
  EXPECT_EQ(list.back(), "item 6");
}

// The answer text as the tool prints it, and the lists it gives.
struct ItemsRow {
  std::string label;
  std::string answer;
  AccessibilitySnapshot expected;
};

void PrintTo(const ItemsRow& row, std::ostream* os) { *os << row.label; }

class WindowItemsAnswer : public ::testing::TestWithParam<ItemsRow> {};

TEST_P(WindowItemsAnswer, fills_the_lists_by_role_and_selection) {
  AccessibilitySnapshot a;
  add_window_items_answer(GetParam().answer, a);
  const AccessibilitySnapshot& e = GetParam().expected;
  EXPECT_EQ(a.roles_present, e.roles_present);
  EXPECT_EQ(a.visible_labels, e.visible_labels);
  EXPECT_EQ(a.selected_tabs, e.selected_tabs);
  EXPECT_EQ(a.selected_sidebar_items, e.selected_sidebar_items);
  EXPECT_EQ(a.headings, e.headings);
  EXPECT_EQ(a.menu_items, e.menu_items);
  EXPECT_EQ(a.breadcrumbs, e.breadcrumbs);
}

AccessibilitySnapshot lists(Labels roles, Labels labels, Labels tabs = {}, Labels sidebar = {},
                            Labels headings = {}, Labels menus = {}, Labels crumbs = {}) {
  AccessibilitySnapshot a;
  a.roles_present = std::move(roles);
  a.visible_labels = std::move(labels);
  a.selected_tabs = std::move(tabs);
  a.selected_sidebar_items = std::move(sidebar);
  a.headings = std::move(headings);
  a.menu_items = std::move(menus);
  a.breadcrumbs = std::move(crumbs);
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, WindowItemsAnswer,
    ::testing::Values(
        ItemsRow{"selected_tab", "AXTab\t1\tInbox\t\t\n", lists({"AXTab"}, {"Inbox"}, {"Inbox"})},
        ItemsRow{"unselected_tab", "AXTab\t0\tInbox\t\t\n", lists({"AXTab"}, {"Inbox"})},
        ItemsRow{"true_in_capitals_is_selected", "AXTab\tTRUE\tInbox\t\t",
                 lists({"AXTab"}, {"Inbox"}, {"Inbox"})},
        ItemsRow{"false_is_not_selected", "AXTab\tFalse\tInbox\t\t", lists({"AXTab"}, {"Inbox"})},
        ItemsRow{"selected_row_goes_to_sidebar", "AXRow\ttrue\tProjects\t\t",
                 lists({"AXRow"}, {"Projects"}, {}, {"Projects"})},
        ItemsRow{"tab_list_item_goes_to_both", "tab list item\t1\tDrafts\t\t",
                 lists({"tab list item"}, {"Drafts"}, {"Drafts"}, {"Drafts"})},
        ItemsRow{"heading_and_menu_selected_or_not",
                 "AXHeading\t0\tQuarterly plan\t\t\nAXMenuItem\t\tCopy\t\t",
                 lists({"AXHeading", "AXMenuItem"}, {"Quarterly plan", "Copy"}, {}, {},
                       {"Quarterly plan"}, {"Copy"})},
        ItemsRow{"blank_title_takes_description", "AXButton\t0\t \tClose window\tx",
                 lists({"AXButton"}, {"Close window"})},
        ItemsRow{"all_blank_adds_only_the_role", "AXGroup\t0\t\t \t", lists({"AXGroup"}, {})},
        ItemsRow{"missing_fields_are_empty", "AXStaticText", lists({"AXStaticText"}, {})},
        ItemsRow{"fields_after_the_fifth_are_ignored", "AXCell\t0\t\t\t\tignored",
                 lists({"AXCell"}, {})},
        ItemsRow{"breadcrumb_path_in_order", "AXStaticText\t0\tWorkspace \u203a Team / Roadmap\t\t",
                 lists({"AXStaticText"}, {"Workspace \u203a Team / Roadmap"}, {}, {}, {}, {},
                       {"Workspace", "Team", "Roadmap"})},
        ItemsRow{"bar_cuts_once_a_path_marker_is_there", "AXLink\t0\ta > b | c\t\t",
                 lists({"AXLink"}, {"a > b | c"}, {}, {}, {}, {}, {"a", "b", "c"})},
        ItemsRow{"spaced_hyphen_or_bare_slash_is_no_path",
                 "AXLink\t0\tfoo - bar\t\t\nAXLink\t0\tsrc/main.cc\t\t",
                 lists({"AXLink"}, {"foo - bar", "src/main.cc"})},
        ItemsRow{"roles_differing_in_case_count_once", "AXTab\t0\t\t\t\naxtab\t0\t\t\t",
                 lists({"AXTab"}, {})},
        ItemsRow{"crlf_and_blank_lines", "AXTab\t1\tOne\t\t\r\n\r\n\nAXTab\t1\tTwo\t\t\r\n",
                 lists({"AXTab"}, {"One", "Two"}, {"One", "Two"})},
        // The first item has no role: its fields keep their places because nothing is trimmed
        // before the split.
        ItemsRow{"empty_first_role_keeps_its_fields", "\t1\tInbox\t\t\nAXTab\t1\tSent\t\t\n",
                 lists({"AXTab"}, {"Inbox", "Sent"}, {"Sent"})}),
    [](const auto& info) { return info.param.label; });

TEST(WindowItemsAnswer, caps_roles_at_twenty_and_keeps_filling_other_lists) {
  std::string answer;
  for (int i = 0; i < 30; ++i) {
    answer += "AXRole" + std::to_string(i) + "\t0\tLabel " + std::to_string(i) + "\t\t\n";
  }
  AccessibilitySnapshot a;
  add_window_items_answer(answer, a);
  ASSERT_EQ(a.roles_present.size(), 20u);
  EXPECT_EQ(a.roles_present.back(), "AXRole19");
  ASSERT_EQ(a.visible_labels.size(), 24u);
  EXPECT_EQ(a.visible_labels.back(), "Label 23");
}

struct FocusedRow {
  std::string label;
  std::string answer;
  std::optional<FocusedElementSnapshot> expected;
};

void PrintTo(const FocusedRow& row, std::ostream* os) { *os << row.label; }

class FocusedElementAnswer : public ::testing::TestWithParam<FocusedRow> {};

TEST_P(FocusedElementAnswer, reads_four_lines_in_place) {
  EXPECT_EQ(read_focused_element_answer(GetParam().answer), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, FocusedElementAnswer,
    ::testing::Values(
        FocusedRow{"all_four", "AXTextArea\nBody\nHello\nWrite here\n",
                   FocusedElementSnapshot{"AXTextArea", "Body", "Hello", "Write here"}},
        FocusedRow{"value_without_label", "AXTextField\n\nquery text\n\n",
                   FocusedElementSnapshot{"AXTextField", std::nullopt, "query text", std::nullopt}},
        // No role: the label stays the label instead of moving up to the role.
        FocusedRow{"empty_role_keeps_label_in_place", "\nSearch\n\n\n",
                   FocusedElementSnapshot{std::nullopt, "Search", std::nullopt, std::nullopt}},
        FocusedRow{"fields_are_trimmed", "  AXButton \r\n Send \r\n",
                   FocusedElementSnapshot{"AXButton", "Send", std::nullopt, std::nullopt}},
        FocusedRow{"all_empty", "\n\n\n\n", std::nullopt},
        FocusedRow{"missing_lines_are_absent", "AXGroup",
                   FocusedElementSnapshot{"AXGroup", std::nullopt, std::nullopt, std::nullopt}}),
    [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace vesperly
