#include "context/snapshot_view.h"

#include <gtest/gtest.h>

namespace vesperly {
namespace {

TEST(SnapshotSearchText, joins_title_domain_and_five_lists_lower_cased) {
  RawAppSnapshot s;
  s.window_title = "Doc";
  s.url = "https://ignored.example/URL";
  s.accessibility.visible_labels = {"A", "B"};
  s.accessibility.breadcrumbs = {"C"};
  s.accessibility.selected_tabs = {"T"};
  s.accessibility.menu_items = {"Menu"};
  s.accessibility.roles_present = {"AXRole"};
  EXPECT_EQ(snapshot_search_text(s), "doc  a b  c  t");
  EXPECT_EQ(snapshot_search_text(RawAppSnapshot{}), "      ");
}

TEST(HasRole, present_roles_then_the_focused_role) {
  RawAppSnapshot s;
  s.accessibility.roles_present = {"AXTextArea"};
  EXPECT_TRUE(has_role(s, "text"));
  EXPECT_TRUE(has_role(s, "TEXT"));
  EXPECT_FALSE(has_role(s, "canvas"));
  s.focused_element = FocusedElementSnapshot{"AXCanvas", std::nullopt, std::nullopt, std::nullopt};
  EXPECT_TRUE(has_role(s, "canvas"));
  s.focused_element = FocusedElementSnapshot{std::nullopt, "x", std::nullopt, std::nullopt};
  EXPECT_FALSE(has_role(s, "canvas"));
}

struct DesignRow {
  std::string label;
  std::vector<std::string> roles;
  std::vector<std::string> labels;
  std::optional<std::string> url;
  std::optional<std::string> title;
  int score;
};

void PrintTo(const DesignRow& row, std::ostream* os) { *os << row.label; }

class DesignSignalScore : public ::testing::TestWithParam<DesignRow> {};

TEST_P(DesignSignalScore, one_point_per_signal) {
  RawAppSnapshot s;
  s.app_name = "Figma";
  s.accessibility.roles_present = GetParam().roles;
  s.accessibility.visible_labels = GetParam().labels;
  s.url = GetParam().url;
  s.window_title = GetParam().title;
  EXPECT_EQ(design_signal_score(s), GetParam().score);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, DesignSignalScore,
    ::testing::Values(
        DesignRow{"empty", {}, {}, std::nullopt, std::nullopt, 0},
        DesignRow{"all_four",
                  {"AXCanvas"},
                  {"Layers", "Prototype"},
                  "https://www.figma.com/file/abc",
                  "Landing \u2014 Hero \u2014 Figma",
                  4},
        DesignRow{"svg_role", {"AXSVGRoot"}, {}, std::nullopt, std::nullopt, 1},
        DesignRow{"one_word_repeated", {}, {"board", "Board"}, std::nullopt, std::nullopt, 0},
        DesignRow{
            "words_inside_words", {}, {"storyboard", "frames"}, std::nullopt, std::nullopt, 1},
        DesignRow{"word_in_address_and_role",
                  {"AXComponent"},
                  {},
                  "https://x.test/assets",
                  std::nullopt,
                  1},
        DesignRow{"address_path_case_sensitive", {}, {}, "https://x.test/FILE/1", std::nullopt, 0},
        DesignRow{"segments_equal_but_for_case", {}, {}, std::nullopt, "Home \u2014 home", 0},
        DesignRow{"two_distinct_segments", {}, {}, std::nullopt, "Home \u2014 Hero", 1}),
    [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace vesperly
