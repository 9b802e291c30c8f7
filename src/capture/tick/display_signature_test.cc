#include "capture/tick/display_signature.h"

#include <gtest/gtest.h>

#include "testing/temp_home.h"

namespace vesperly {
namespace {

MonitorInfo unnamed(uint32_t w, uint32_t h, int32_t x, int32_t y) {
  MonitorInfo m;
  m.width = w;
  m.height = h;
  m.x = x;
  m.y = y;
  return m;
}

const MonitorInfo kLaptop = unnamed(1512, 982, 0, 0);
const MonitorInfo kExternal = unnamed(1920, 1080, 1512, -200);

TEST(DisplaySignature, hashes_the_monitor_texts_in_enumeration_order) {
  // Reference values of SipHash-1-3 (zero keys) over the count and the 0xFF-terminated texts.
  EXPECT_EQ(display_layout_signature(std::vector<MonitorInfo>{kLaptop, kExternal}),
            "88450d5272c61990");
  EXPECT_EQ(display_layout_signature(std::vector<MonitorInfo>{kExternal, kLaptop}),
            "24f172e7fdf57b46");
  EXPECT_EQ(display_layout_signature(std::vector<MonitorInfo>{}), "bd60acb658c79e45");
}

TEST(DisplaySignature, a_named_monitor_counts_by_name_only) {
  MonitorInfo named = kLaptop;
  named.name = "Built-in Retina Display";
  EXPECT_EQ(display_layout_signature(std::vector<MonitorInfo>{named, kExternal}),
            "ec4bdf035fbfd80c");
  named.width = 3024;  // a new resolution on the same named screen
  EXPECT_EQ(display_layout_signature(std::vector<MonitorInfo>{named, kExternal}),
            "ec4bdf035fbfd80c");
  // An empty name is no name.
  MonitorInfo empty_name = kLaptop;
  empty_name.name = "";
  EXPECT_EQ(display_layout_signature(std::vector<MonitorInfo>{empty_name, kExternal}),
            "88450d5272c61990");
}

TEST(DisplaySignature, monitors_that_cannot_be_listed_are_unknown) {
  EXPECT_EQ(display_layout_signature(std::nullopt), "unknown");
}

TEST(DisplaySignature, reads_the_application_monitors) {
  test::TempHome home;
  AppHandle app;
  EXPECT_EQ(display_layout_signature(app), "unknown");
  home.write_file("macsim/desktop.json",
                  R"({"monitors":[{"x":0,"y":0,"w":1512,"h":982},
                                  {"x":1512,"y":-200,"w":1920,"h":1080}]})");
  EXPECT_EQ(display_layout_signature(app), "88450d5272c61990");
}

}  // namespace
}  // namespace vesperly
