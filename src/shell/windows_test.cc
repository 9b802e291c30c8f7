#include "shell/windows.h"

#include <gtest/gtest.h>

#include "testing/fake_platform_test_support.h"
#include "shell/shell_context.h"
#include "shell/shell_state.h"

namespace vesperly {
namespace {

class WindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app.manage(std::make_shared<AgentWindowState>());
    install_shell_platform(app, platform);
  }
  AppHandle app;
  std::shared_ptr<test::FakePlatform> platform = std::make_shared<test::FakePlatform>();
};

TEST(WindowSpecs, carry_the_label_scripts_and_properties) {
  EXPECT_EQ(kMainWindowScript.size(), 46u);
  EXPECT_EQ(kAgentWindowScript.size(), 134u);
  const WindowSpec main = main_window_spec();
  EXPECT_EQ(main.title, "Vesperly Desktop");
  EXPECT_EQ(main.size.width, 1440);
  EXPECT_EQ(main.min_size.height, 820);
  EXPECT_FALSE(main.max_size.has_value());
  EXPECT_TRUE(main.decorations);
  const WindowSpec agent = agent_window_spec();
  EXPECT_EQ(agent.title, "Vesperly Agent Status");
  ASSERT_TRUE(agent.max_size.has_value());
  EXPECT_EQ(agent.max_size->width, 392);
  EXPECT_FALSE(agent.resizable);
  EXPECT_FALSE(agent.decorations);
  EXPECT_TRUE(agent.transparent);
  EXPECT_TRUE(agent.always_on_top);
  EXPECT_EQ(agent.start_script, std::string(kAgentWindowScript));
}

TEST_F(WindowsTest, main_is_created_hidden_then_shown_and_focused_and_reused) {
  ASSERT_TRUE(show_main_window(app).ok());
  auto main = platform->fake_window("main");
  ASSERT_NE(main, nullptr);
  // Placed inside the work area before it is first shown.
  EXPECT_EQ(main->calls, (std::vector<std::string>{"position", "unminimize", "show", "focus"}));
  EXPECT_TRUE(handle_window_event(*main, WindowEventKind::kCloseRequested));
  EXPECT_FALSE(main->visible);
  ASSERT_TRUE(show_main_window(app).ok());
  EXPECT_EQ(platform->created.size(), 1u);
  EXPECT_TRUE(main->visible);
}

TEST_F(WindowsTest, close_is_refused_only_for_the_programs_windows) {
  auto other = std::make_shared<test::FakeWindow>(WindowSpec{.label = "mainx"});
  EXPECT_FALSE(handle_window_event(*other, WindowEventKind::kCloseRequested));
  EXPECT_TRUE(other->calls.empty());
  auto agent = *platform->create_window(agent_window_spec());
  EXPECT_TRUE(handle_window_event(*agent, WindowEventKind::kCloseRequested));
  EXPECT_FALSE(handle_window_event(*agent, WindowEventKind::kOther));
}

TEST_F(WindowsTest, agent_window_opens_under_the_pointer_and_records_the_instant) {
  platform->pointer = PhysicalPoint{700, 800};
  ASSERT_TRUE(show_agent_status_window(app).ok());
  auto agent = platform->fake_window("agent-status");
  EXPECT_EQ(agent->position, (std::pair<int32_t, int32_t>{504, 230}));
  EXPECT_EQ(agent->calls,
            (std::vector<std::string>{"position", "unminimize", "show", "focus"}));
  EXPECT_TRUE(**app.find<AgentWindowState>()->last_shown.lock("t"));
}

TEST_F(WindowsTest, without_pointer_and_monitors_the_agent_goes_to_the_fallback_corner) {
  platform->areas.reset();
  ASSERT_TRUE(show_agent_status_window(app).ok());
  EXPECT_EQ(platform->fake_window("agent-status")->position,
            (std::pair<int32_t, int32_t>{12, 34}));
}

TEST_F(WindowsTest, failures_are_returned_as_the_platforms_text) {
  platform->fail_create = true;
  auto created = show_main_window(app);
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error(), "create failed");
  platform->fail_create = false;
  ASSERT_TRUE(show_main_window(app).ok());
  platform->fake_window("main")->fail_show = true;
  auto shown = show_main_window(app);
  ASSERT_FALSE(shown.ok());
  EXPECT_EQ(shown.error(), "show failed");
}

}  // namespace
}  // namespace vesperly
