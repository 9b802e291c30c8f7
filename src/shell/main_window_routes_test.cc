#include "shell/main_window_routes.h"

#include <gtest/gtest.h>

#include "testing/fake_platform_test_support.h"
#include "shell/shell_context.h"

namespace vesperly {
namespace {

struct RouteCase {
  const char* name;
  const char* route;
  bool accepted;
};

class RouteRuleTest : public ::testing::TestWithParam<RouteCase> {};

TEST_P(RouteRuleTest, accepts_only_known_pages) {
  EXPECT_EQ(is_allowed_main_window_route(GetParam().route), GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RouteRuleTest,
    ::testing::Values(RouteCase{"settings", "/settings", true},
                      RouteCase{"settings_privacy", "/settings/privacy", true},
                      RouteCase{"settingsx", "/settingsx", false},
                      RouteCase{"capital_settings", "/Settings", false},
                      RouteCase{"root", "/", true}, RouteCase{"foo", "/foo", false},
                      RouteCase{"double_slash", "//foo", true},
                      RouteCase{"agent_today", "/agent/today", true},
                      RouteCase{"empty", "", false},
                      RouteCase{"trailing_space", "/settings ", false}),
    [](const auto& info) { return std::string(info.param.name); });

class OpenRouteTest : public ::testing::Test {
 protected:
  void SetUp() override { install_shell_platform(app, platform); }
  AppHandle app;
  std::shared_ptr<test::FakePlatform> platform = std::make_shared<test::FakePlatform>();
};

TEST_F(OpenRouteTest, an_existing_main_gets_the_route_as_its_hash) {
  ASSERT_TRUE(open_main_window_route(app, "/").ok());
  auto main = platform->fake_window("main");
  ASSERT_TRUE(open_main_window_route(app, "/agent/to'day\n").ok());
  ASSERT_EQ(main->evaluated().size(), 1u);
  EXPECT_EQ(main->evaluated()[0], "window.location.hash = \"/agent/to'day\\n\";");
  EXPECT_EQ(platform->created.size(), 1u);
}

TEST_F(OpenRouteTest, a_route_before_main_exists_is_the_new_windows_first_fragment) {
  ASSERT_TRUE(open_main_window_route(app, "/settings/privacy").ok());
  auto main = platform->fake_window("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->spec.initial_route, "/settings/privacy");
  EXPECT_TRUE(main->visible);
}

TEST_F(OpenRouteTest, a_refused_route_still_shows_main_on_its_default_page) {
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(open_main_window_route(app, "/focus").ok());
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log, "[open_main_window_route] Blocked unrecognized route: \"/focus\"\n");
  auto main = platform->fake_window("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->spec.initial_route, "");
  EXPECT_TRUE(main->visible);
  EXPECT_TRUE(main->evaluated().empty());
}

TEST_F(OpenRouteTest, a_show_failure_is_the_commands_error) {
  platform->fail_create = true;
  auto result = open_main_window_route(app, "/settings");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "create failed");
}

TEST(BlockedRouteLine, escapes_the_route_and_cuts_it_to_80_characters) {
  const std::string long_route = "/x\"\x1b" + std::string(100, 'y');
  const std::string line = blocked_route_line(long_route);
  EXPECT_EQ(line, "[open_main_window_route] Blocked unrecognized route: \"/x\\\"\\u001b" +
                      std::string(76, 'y') + "\"");
  // Characters, not bytes: 80 two-byte letters stay whole.
  std::string wide;
  for (int i = 0; i < 90; ++i) wide += "\xc3\xa9";
  std::string expected;
  for (int i = 0; i < 80; ++i) expected += "\xc3\xa9";
  EXPECT_EQ(blocked_route_line(wide),
            "[open_main_window_route] Blocked unrecognized route: \"" + expected + "\"");
}

}  // namespace
}  // namespace vesperly
