#include "capture/probes/window_placement.h"

#include <gtest/gtest.h>

namespace vesperly {
namespace {

MonitorInfo monitor(std::optional<std::string> name, int32_t x, int32_t y, uint32_t w, uint32_t h) {
  MonitorInfo m;
  m.name = std::move(name);
  m.x = m.work_x = x;
  m.y = m.work_y = y;
  m.width = m.work_width = w;
  m.height = m.work_height = h;
  return m;
}

TEST(CoarseBounds, positions_and_sizes_round_by_magnitude) {
  struct Case {
    int64_t value, position, size;
  };
  for (const Case& c :
       {Case{7, 7, 7}, Case{8, 16, 16}, Case{23, 16, 16}, Case{24, 32, 32}, Case{-24, -32, 1},
        Case{-7, -7, 1}, Case{1, 1, 1}, Case{0, 0, 1}, Case{1440, 1440, 1440}}) {
    EXPECT_EQ(coarse_position(c.value), c.position) << c.value;
    EXPECT_EQ(coarse_size(c.value), c.size) << c.value;
  }
}

TEST(WindowIdentity, names_pid_display_and_coarse_bounds) {
  EXPECT_EQ(window_identity(42, " native:Studio ", {7, 24, 1440, 0}),
            "pid:42::display:native:Studio::bounds:7:32:1440:1");
}

TEST(ScreenPlacement, largest_overlap_then_first_then_nearest_centre) {
  const std::vector<MonitorInfo> two = {monitor("Built-in", 0, 0, 1000, 800),
                                        monitor(std::nullopt, 1000, 0, 1000, 800)};
  struct Case {
    const char* what;
    WindowRect window;
    int32_t index;
  };
  for (const Case& c :
       {Case{"mostly left", {600, 0, 500, 500}, 0}, Case{"mostly right", {900, 0, 500, 500}, 1},
        Case{"equal overlap keeps the first", {750, 0, 500, 500}, 0},
        Case{"outside, nearer the right", {2100, 0, 100, 100}, 1},
        Case{"outside, nearer the left", {-300, 0, 100, 100}, 0}}) {
    EXPECT_EQ(place_window(c.window, two).screen_index, c.index) << c.what;
  }
  ScreenPlacement right = place_window({1200, 0, 500, 500}, two);
  EXPECT_EQ(right.screen_name, "Right Display");
  EXPECT_EQ(right.display_id, "geom:1000x800@1000,0");
  EXPECT_EQ(place_window({0, 0, 500, 500}, two).display_id, "native:Built-in");
}

TEST(ScreenPlacement, work_area_decides_and_size_names_the_display) {
  MonitorInfo m = monitor(std::nullopt, 0, 0, 1512, 982);
  m.work_y = 38;
  m.work_height = 944;
  ScreenPlacement p = place_window({0, 0, 800, 600}, std::vector<MonitorInfo>{m});
  EXPECT_EQ(p, (ScreenPlacement{0, "Main Display", "geom:1512x982@0,0"}));
}

TEST(ScreenPlacement, no_monitor_list_is_the_main_display) {
  const ScreenPlacement unknown{0, "Main Display", "geom:unknown"};
  EXPECT_EQ(place_window({0, 0, 800, 600}, std::nullopt), unknown);
  EXPECT_EQ(place_window({0, 0, 800, 600}, std::vector<MonitorInfo>{}), unknown);
}

}  // namespace
}  // namespace vesperly
