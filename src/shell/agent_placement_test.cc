#include "shell/agent_placement.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace vesperly {
namespace {

// One monitor whose work area is x 0..1512, y 25..982.
const std::vector<WorkArea> kLaptop = {{0, 25, 1512, 957, 1.0}};

struct PlacementCase {
  const char* name;
  PhysicalPoint anchor;
  std::vector<WorkArea> monitors;
  WindowPosition expected;
};

class AgentPlacementTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(AgentPlacementTest, places_the_panel) {
  const PlacementCase& c = GetParam();
  EXPECT_EQ(agent_window_position(c.anchor, c.monitors), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AgentPlacementTest,
    ::testing::Values(
        PlacementCase{"below_the_click", {700, 40}, kLaptop, {504, 50}},
        PlacementCase{"flipped_above_near_the_bottom", {700, 800}, kLaptop, {504, 230}},
        PlacementCase{"kept_inside_the_right_edge", {1500, 300}, kLaptop, {1108, 310}},
        PlacementCase{"above_the_work_area_uses_the_fallback", {1500, 10}, kLaptop, {1108, 20}},
        PlacementCase{"narrow_area_pins_to_its_left_margin",
                      {200, 100},
                      {{100, 0, 400, 900, 1.0}},
                      {112, 110}},
        PlacementCase{"second_monitor_by_its_own_area",
                      {2000, 40},
                      {{0, 25, 1512, 957, 1.0}, {1512, 0, 1920, 1080, 1.0}},
                      {1804, 50}},
        // At scale 2 the panel is 784 x 1120 pixels: under a click at the right edge of a
        // 3024-pixel area it must keep 24 pixels off that edge, and flip above to stay inside.
        PlacementCase{"scale_two_stays_inside_the_work_area",
                      {3000, 1500},
                      {{0, 50, 3024, 1914, 2.0}},
                      {2216, 360}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AgentPlacement, scale_two_keeps_the_whole_window_in_every_corner) {
  const WorkArea area{0, 50, 3024, 1914, 2.0};
  for (PhysicalPoint click : {PhysicalPoint{0, 50}, PhysicalPoint{3024, 50},
                              PhysicalPoint{3024, 1964}, PhysicalPoint{0, 1964}}) {
    const WindowPosition p = agent_window_position(click, std::vector<WorkArea>{area});
    EXPECT_GE(p.x, 24);
    EXPECT_GE(p.y, 50 + 24);
    EXPECT_LE(p.x + 784, 3024 - 24) << click.x << "," << click.y;
    EXPECT_LE(p.y + 1120, 1964 - 24) << click.x << "," << click.y;
  }
}

TEST(AgentPlacement, anchor_falls_back_to_the_pointer_then_the_default) {
  EXPECT_EQ(agent_anchor(PhysicalPoint{5, 6}, PhysicalPoint{7, 8}).x, 5);
  EXPECT_EQ(agent_anchor(std::nullopt, PhysicalPoint{7, 8}).x, 7);
  const PhysicalPoint fallback = agent_anchor(std::nullopt, Error{"no pointer"});
  EXPECT_EQ(fallback.x, 196);
  EXPECT_EQ(fallback.y, 24);
  // No monitor holds (196, 24) (the work area starts at y 25), and no monitor list at all:
  // both take the fallback area.
  EXPECT_EQ(agent_window_position(fallback, kLaptop), (WindowPosition{12, 34}));
  EXPECT_EQ(agent_window_position(fallback, Error{"no monitors"}), (WindowPosition{12, 34}));
}

struct MainCase {
  const char* name;
  Result<PhysicalPoint> pointer;
  Result<std::vector<WorkArea>> monitors;
  InnerSize size;
  InnerSize min_size;
  WindowPosition position;
};

class MainPlacementTest : public ::testing::TestWithParam<MainCase> {};

TEST_P(MainPlacementTest, fits_the_main_window_into_the_work_area) {
  const MainCase& c = GetParam();
  const MainWindowPlacement p = main_window_placement({1440, 980}, {1200, 820}, c.pointer, c.monitors);
  EXPECT_EQ(p.size.width, c.size.width);
  EXPECT_EQ(p.size.height, c.size.height);
  EXPECT_EQ(p.min_size.width, c.min_size.width);
  EXPECT_EQ(p.min_size.height, c.min_size.height);
  EXPECT_EQ(p.position, c.position);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MainPlacementTest,
    ::testing::Values(
        // A 1440 x 900 screen less its menu bar: the height is cut, the width kept.
        MainCase{"short_screen_cuts_the_height", PhysicalPoint{10, 10},
                 std::vector<WorkArea>{{0, 25, 1440, 875, 1.0}}, {1440, 875}, {1200, 820}, {0, 25}},
        MainCase{"small_screen_lowers_the_minimum_too", PhysicalPoint{10, 10},
                 std::vector<WorkArea>{{0, 0, 1024, 743, 1.0}}, {1024, 743}, {1024, 743}, {0, 0}},
        MainCase{"large_screen_centres_the_full_size", PhysicalPoint{10, 10},
                 std::vector<WorkArea>{{0, 25, 2560, 1415, 1.0}}, {1440, 980}, {1200, 820},
                 {560, 243}},
        MainCase{"retina_counts_logical_pixels", PhysicalPoint{10, 10},
                 std::vector<WorkArea>{{0, 50, 2880, 1750, 2.0}}, {1440, 875}, {1200, 820},
                 {0, 50}},
        MainCase{"the_monitor_under_the_pointer", PhysicalPoint{2000, 300},
                 std::vector<WorkArea>{{0, 25, 1440, 875, 1.0}, {1440, 0, 2560, 1440, 1.0}},
                 {1440, 980}, {1200, 820}, {2000, 230}},
        MainCase{"no_monitors_uses_the_laptop_screen", Error{"no pointer"},
                 Error{"no monitors"}, {1440, 980}, {1200, 820}, {36, 1}}),
    [](const ::testing::TestParamInfo<MainCase>& info) { return std::string(info.param.name); });

TEST(AgentPlacement, rounding_saturates_and_treats_not_a_number_as_zero) {
  EXPECT_EQ(saturating_round(2.5), 3);
  EXPECT_EQ(saturating_round(-2.5), -3);
  EXPECT_EQ(saturating_round(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(saturating_round(1e12), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(saturating_round(-1e12), std::numeric_limits<int32_t>::min());
}

}  // namespace
}  // namespace vesperly
