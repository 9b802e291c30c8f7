#include "capture/probes/screen_names.h"

#include <gtest/gtest.h>

namespace vesperly {
namespace {

struct ScreenCase {
  uint32_t index, count;
  int32_t dx, dy;
  std::string name;
};

class ScreenName : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(ScreenName, from_position_among_the_screens) {
  const ScreenCase& c = GetParam();
  EXPECT_EQ(screen_name_for_position(c.index, c.count, c.dx, c.dy), c.name);
}

INSTANTIATE_TEST_SUITE_P(Positions, ScreenName,
                         ::testing::Values(ScreenCase{1, 2, -1440, 0, "Left Display"},
                                           ScreenCase{2, 3, 1920, 0, "Right Display 3"},
                                           ScreenCase{0, 3, 0, 0, "Main Display"},
                                           ScreenCase{1, 2, 0, -1080, "Top Display"},
                                           ScreenCase{1, 2, 0, 1080, "Bottom Display"},
                                           ScreenCase{1, 3, 0, 1080, "Bottom Display 2"},
                                           ScreenCase{0, 1, 500, 500, "Main Display"},
                                           ScreenCase{0, 0, -10, 0, "Main Display"},
                                           ScreenCase{4, 5, -1, 99, "Left Display 5"}));

}  // namespace
}  // namespace vesperly
