#include "platform/desktop_sources.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "testing/temp_home.h"

namespace vesperly {
namespace {

using nlohmann::json;

class SimulatedPlatform : public ::testing::Test {
 protected:
  void desktop(const std::string& text) { home_.write_file("macsim/desktop.json", text); }
  test::TempHome home_;
};

TEST_F(SimulatedPlatform, monitors_in_file_order_with_their_work_areas) {
  // The rest of the session around them, with members of the same name further in, is passed
  // over.
  desktop(json({{"apps", {{{"name", "Editor"}, {"monitors", json::array()}}}},
                {"windows", {{"w", 5}, {"inputCounters", {{"keyDown", 1}}}}},
                {"monitors",
                 {{{"name", "Built-in Retina Display"},
                   {"x", 0},
                   {"y", 0},
                   {"w", 1512},
                   {"h", 982},
                   {"workArea", {{"x", 0}, {"y", 38}, {"w", 1512}, {"h", 944}}}},
                  {{"x", -1920}, {"y", -200}, {"w", 1920}, {"h", 1080}}}}})
              .dump());
  auto monitors = simulated_monitor_source()->list_monitors();
  ASSERT_TRUE(monitors);
  ASSERT_EQ(monitors->size(), 2u);
  EXPECT_EQ((*monitors)[0],
            (MonitorInfo{"Built-in Retina Display", 1512, 982, 0, 0, 0, 38, 1512, 944}));
  // Without a work area the whole monitor is usable.
  EXPECT_EQ((*monitors)[1],
            (MonitorInfo{std::nullopt, 1920, 1080, -1920, -200, -1920, -200, 1920, 1080}));
}

TEST_F(SimulatedPlatform, a_test_changes_the_file_between_calls) {
  auto source = simulated_monitor_source();
  desktop(R"({"monitors":[]})");
  EXPECT_EQ(source->list_monitors(), std::vector<MonitorInfo>{});
  desktop(R"({"monitors":[{"x":0,"y":0,"w":800,"h":600}]})");
  EXPECT_EQ(source->list_monitors()->size(), 1u);
}

TEST_F(SimulatedPlatform, a_rewrite_at_the_same_size_is_read) {
  auto source = simulated_monitor_source();
  auto width_after = [&](const char* width) {
    desktop(std::string(R"({"monitors":[{"x":0,"y":0,"w":)") + width + R"(,"h":600}]})");
    auto monitors = source->list_monitors();
    return monitors && monitors->size() == 1 ? (*monitors)[0].width : 0u;
  };
  // Right after a read, in place: the file's times may not have moved on.
  EXPECT_EQ(width_after("800"), 800u);
  EXPECT_EQ(width_after("900"), 900u);
  // Long after: the stat of the file is trusted in between and still sees the rewrite.
  std::this_thread::sleep_for(std::chrono::milliseconds(2'200));
  EXPECT_EQ(source->list_monitors()->at(0).width, 900u);
  EXPECT_EQ(source->list_monitors()->at(0).width, 900u);
  EXPECT_EQ(width_after("700"), 700u);
}

struct UnreadableCase {
  const char* name;
  std::string file;
};

class UnreadableMonitors : public SimulatedPlatform,
                           public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableMonitors, cannot_be_listed) {
  if (!GetParam().file.empty()) desktop(GetParam().file);
  EXPECT_EQ(simulated_monitor_source()->list_monitors(), std::nullopt);
  EXPECT_EQ(simulated_input_counter_source()->read_counters(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnreadableMonitors,
    ::testing::Values(UnreadableCase{"no_file", ""}, UnreadableCase{"not_json", "{monitors"},
                      UnreadableCase{"no_member", "{}"},
                      UnreadableCase{"only_deeper_members",
                                     R"({"desktop":{"monitors":[],"inputCounters":{}}})"},
                      UnreadableCase{"wrong_kinds", R"({"monitors":{"x":1},"inputCounters":[1]})"},
                      UnreadableCase{"negative_size_and_counter",
                                     R"({"monitors":[{"x":0,"y":0,"w":-1,"h":5}],)"
                                     R"("inputCounters":{"keyDown":-1}})"},
                      UnreadableCase{"counter_too_large",
                                     R"({"monitors":[{"name":5,"x":0,"y":0,"w":1,"h":1}],)"
                                     R"("inputCounters":{"keyDown":4294967296}})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimulatedPlatform, input_counters_missing_ones_count_zero) {
  desktop(R"({"inputCounters":{"leftMouseDown":12,"keyDown":4294967295,"scrollWheel":3}})");
  auto counters = simulated_input_counter_source()->read_counters();
  ASSERT_TRUE(counters);
  InputCounters expected;
  expected.left_mouse_down = 12;
  expected.key_down = 4294967295u;
  expected.scroll_wheel = 3;
  EXPECT_EQ(*counters, expected);
}

}  // namespace
}  // namespace vesperly
