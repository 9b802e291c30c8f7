#include "shell/tray_icon.h"

#include <map>
#include <set>
#include <tuple>

#include <gtest/gtest.h>

namespace vesperly {
namespace {

struct Pixel {
  uint8_t r, g, b, a;
  bool operator==(const Pixel&) const = default;
};

Pixel at(const TrayImage& image, int x, int y) {
  const uint8_t* p = &image.rgba[(static_cast<size_t>(y) * 44 + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

constexpr Pixel kBadge{47, 179, 127, 255};
constexpr Pixel kDiamond{47, 179, 127, 190};

// Every pixel that differs from the base image, with its colour.
std::map<std::pair<int, int>, Pixel> changed(const TrayImage& image) {
  const TrayImage base = tray_base_image();
  std::map<std::pair<int, int>, Pixel> out;
  for (int y = 0; y < 44; ++y) {
    for (int x = 0; x < 44; ++x) {
      if (!(at(image, x, y) == at(base, x, y))) out[{x, y}] = at(image, x, y);
    }
  }
  return out;
}

TEST(TrayIcon, base_is_a_white_template_mark_with_an_empty_upper_right) {
  const TrayImage base = tray_base_image();
  ASSERT_EQ(base.width, 44);
  ASSERT_EQ(base.height, 44);
  ASSERT_EQ(base.rgba.size(), 7744u);
  int opaque = 0, clear = 0;
  for (int y = 0; y < 44; ++y) {
    for (int x = 0; x < 44; ++x) {
      const Pixel p = at(base, x, y);
      EXPECT_TRUE(p.r == p.a && p.g == p.a && p.b == p.a) << x << "," << y;
      if (p.a == 255) ++opaque;
      if (p.a == 0) ++clear;
      if (x >= 20 && y <= 16) {
        EXPECT_EQ(p.a, 0) << x << "," << y;
      }
    }
  }
  EXPECT_GT(opaque, 200);
  EXPECT_GT(clear, 800);
}

TEST(TrayIcon, paused_and_private_draw_two_bars) {
  for (const char* state : {"paused", "private"}) {
    const auto diff = changed(render_tray_icon(state));
    std::set<std::pair<int, int>> expected;
    for (int y = 7; y <= 16; ++y) {
      for (int x : {26, 27, 28, 32, 33, 34}) expected.insert({x, y});
    }
    ASSERT_EQ(diff.size(), expected.size()) << state;
    for (const auto& [xy, colour] : diff) {
      EXPECT_TRUE(expected.count(xy)) << xy.first << "," << xy.second;
      EXPECT_EQ(colour, kBadge);
    }
  }
}

TEST(TrayIcon, syncing_draws_a_disc_and_a_translucent_diamond) {
  const TrayImage image = render_tray_icon("syncing");
  const auto diff = changed(image);
  int disc = 0;
  for (int y = 6; y <= 14; ++y) {
    for (int x = 30; x <= 38; ++x) {
      if ((x - 34) * (x - 34) + (y - 10) * (y - 10) <= 16) {
        ++disc;
        EXPECT_EQ(at(image, x, y), kBadge);
      }
    }
  }
  EXPECT_EQ(disc, 49);
  const std::vector<std::pair<int, int>> diamond = {{26, 8}, {25, 9}, {26, 9}, {27, 9},
                                                    {24, 10}, {25, 10}, {26, 10}, {27, 10},
                                                    {28, 10}, {25, 11}, {26, 11}, {27, 11},
                                                    {26, 12}};
  for (auto [x, y] : diamond) EXPECT_EQ(at(image, x, y), kDiamond) << x << "," << y;
  EXPECT_EQ(diff.size(), static_cast<size_t>(disc) + diamond.size());
}

TEST(TrayIcon, warning_draws_an_exclamation_mark) {
  const TrayImage image = render_tray_icon("warning");
  const auto diff = changed(image);
  EXPECT_EQ(diff.size(), 16u + 1 + 3 + 5 + 3 + 1);
  EXPECT_EQ(at(image, 30, 6), kBadge);
  EXPECT_EQ(at(image, 31, 13), kBadge);
  EXPECT_EQ(at(image, 29, 17), kBadge);
  EXPECT_EQ(at(image, 31, 19), kBadge);
  EXPECT_EQ(at(image, 31, 14).a, 0);  // the gap between stem and dot
}

TEST(TrayIcon, other_states_match_whole_and_case_sensitive) {
  for (const char* state : {"running", "Paused", "paused ", "", "SYNCING"}) {
    EXPECT_TRUE(changed(render_tray_icon(state)).empty()) << state;
  }
}

}  // namespace
}  // namespace vesperly
