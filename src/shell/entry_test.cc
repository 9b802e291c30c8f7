#include "shell/entry.h"

#include <gtest/gtest.h>

#include "shell/deep_links.h"
#include "testing/fake_platform_test_support.h"
#include "shell/shell_context.h"
#include "shell/shell_state.h"

namespace vesperly {
namespace {

struct ArgsCase {
  const char* name;
  std::vector<std::string> args;
  bool agent;
};

class AgentModeTest : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(AgentModeTest, only_the_exact_option_selects_agent_mode) {
  EXPECT_EQ(args_select_agent_mode(GetParam().args), GetParam().agent);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AgentModeTest,
    ::testing::Values(
        ArgsCase{"exact", {"/bin/vesperly-desktop", "--background"}, true},
        ArgsCase{"anywhere", {"/bin/vesperly-desktop", "x", "--background", "y"}, true},
        ArgsCase{"as_program_path", {"--background"}, true},
        ArgsCase{"capitalised", {"/bin/vesperly-desktop", "--Background"}, false},
        ArgsCase{"single_dash", {"/bin/vesperly-desktop", "-background"}, false},
        ArgsCase{"with_value", {"/bin/vesperly-desktop", "--background=1"}, false},
        ArgsCase{"prefix_only", {"/bin/vesperly-desktop", "--backgroundx"}, false},
        ArgsCase{"none", {"/bin/vesperly-desktop"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

class SecondInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    register_managed_states(app, true);
    install_shell_platform(app, platform);
  }
  AppHandle app;
  std::shared_ptr<test::FakePlatform> platform = std::make_shared<test::FakePlatform>();
};

TEST_F(SecondInstanceTest, a_plain_launch_brings_main_forward) {
  on_second_instance(app, {"/bin/vesperly-desktop"}, "/");
  ASSERT_NE(platform->fake_window("main"), nullptr);
  EXPECT_TRUE(platform->fake_window("main")->visible);
}

TEST_F(SecondInstanceTest, an_agent_launch_changes_nothing) {
  on_second_instance(app, {"/bin/vesperly-desktop", "--background"}, "/");
  EXPECT_TRUE(platform->created.empty());
  EXPECT_TRUE(app.find<AppRuntimeFlags>()->background_mode);
}

TEST_F(SecondInstanceTest, its_addresses_reach_every_page_once_and_become_current) {
  ASSERT_FALSE(current_deep_links(app).has_value());
  on_second_instance(app, {"/bin/vesperly-desktop"}, "/");
  on_second_instance(
      app, {"/bin/vesperly-desktop", "vesperly-desktop://auth-complete?sessionId=s&secret=x"},
      "/");
  const auto scripts = platform->fake_window("main")->evaluated();
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0],
            "window.dispatchEvent(new CustomEvent(\"vesperly:deep-link\", { detail: "
            "[\"vesperly-desktop://auth-complete?sessionId=s&secret=x\"] }));");
  EXPECT_EQ(current_deep_links(app),
            (std::vector<std::string>{"vesperly-desktop://auth-complete?sessionId=s&secret=x"}));
}

TEST(DeepLinks, only_addresses_of_the_scheme_count) {
  EXPECT_EQ(deep_link_addresses({"/bin/x", "https://a", "VESPERLY-DESKTOP://a", "vesperly-desktop:",
                                 "vesperly-desktopx://b"}),
            (std::vector<std::string>{"VESPERLY-DESKTOP://a"}));
}

}  // namespace
}  // namespace vesperly
