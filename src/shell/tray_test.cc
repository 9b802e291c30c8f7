#include "shell/tray.h"

#include <gtest/gtest.h>

#include "testing/shell_test_fixture_test_support.h"
#include "shell/tray_icon.h"
#include "shell/windows.h"

namespace vesperly {
namespace {

using test::FakeTray;

class TrayTest : public test::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    ASSERT_TRUE(platform->create_tray({kTrayId, kTrayTooltip, std::nullopt, true, false}).ok());
  }
  FakeTray& tray() { return *platform->tray; }
};

TEST_F(TrayTest, menu_lists_the_items_in_order_from_the_state) {
  const TrayState state{"paused", "Capture Paused \u00b7 Signed Out", "Resume Tracking"};
  ASSERT_TRUE(refresh_tray_menu(app, state).ok());
  const auto& e = tray().entries;
  ASSERT_EQ(e.size(), 8u);
  EXPECT_EQ(e[0].id, "tray-status");
  EXPECT_EQ(e[0].text, state.summary);
  EXPECT_FALSE(e[0].enabled);
  EXPECT_TRUE(e[1].separator);
  EXPECT_EQ(e[2].text, "Open Agent");
  EXPECT_EQ(e[3].text, "Open Desktop");
  EXPECT_EQ(e[4].id, "tray-toggle-tracking");
  EXPECT_EQ(e[4].text, "Resume Tracking");
  EXPECT_EQ(e[5].id, "tray-sync-now");
  EXPECT_TRUE(e[6].separator);
  EXPECT_EQ(e[7].id, "tray-quit");
  EXPECT_EQ(e[7].text, "Quit Vesperly");
  EXPECT_EQ(tray().tooltip, state.summary);
  EXPECT_EQ(tray().image->rgba, render_tray_icon("paused").rgba);
}

TEST_F(TrayTest, refresh_stops_at_a_failing_step_and_without_a_tray_succeeds) {
  tray().fail_menu = true;
  auto failed = refresh_tray_menu(app, TrayState{"paused", "s", "l"});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "menu failed");
  EXPECT_EQ(tray().tooltip, "s");          // the earlier step stays
  EXPECT_FALSE(tray().image.has_value());  // the later one is skipped
  platform->tray = nullptr;
  EXPECT_TRUE(refresh_tray_menu(app, default_tray_state()).ok());
}

TEST_F(TrayTest, set_tray_state_takes_any_texts_and_a_copy_stays_as_taken) {
  const TrayState before = snapshot_tray_state(app);
  EXPECT_EQ(before, default_tray_state());
  EXPECT_EQ(before.summary.size(), 28u);
  ASSERT_TRUE(set_tray_state_command(app, TrayState{"Paused", "", "x"}).ok());
  EXPECT_EQ(snapshot_tray_state(app), (TrayState{"Paused", "", "x"}));
  EXPECT_EQ(before, default_tray_state());
  EXPECT_EQ(tray().entries[0].text, "");
  EXPECT_EQ(tray().image->rgba, tray_base_image().rgba);  // capitalised: no badge
}

TEST_F(TrayTest, a_poisoned_tray_state_reads_as_the_default) {
  ASSERT_TRUE(set_tray_state_command(app, TrayState{"warning", "w", "l"}).ok());
  auto shared = app.find<SharedTrayState>();
  try {
    auto held = shared->state.lock("test");
    throw std::runtime_error("holder fails");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(snapshot_tray_state(app), default_tray_state());
}

TEST_F(TrayTest, sync_now_with_main_shows_syncing_before_the_pages_hear_it) {
  ASSERT_TRUE(show_main_window(app).ok());
  handle_tray_menu_event(app, "tray-sync-now");
  EXPECT_EQ(snapshot_tray_state(app),
            (TrayState{"syncing", "Tracking Active \u00b7 Syncing", "Pause Tracking"}));
  EXPECT_EQ(tray().image->rgba, render_tray_icon("syncing").rgba);
  const auto scripts = platform->fake_window("main")->evaluated();
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0], "window.dispatchEvent(new CustomEvent(\"vesperly:tray-sync-now\"));");
}

TEST_F(TrayTest, sync_now_without_main_opens_it_first_and_never_shows_syncing_alone) {
  handle_tray_menu_event(app, "tray-sync-now");
  ASSERT_NE(platform->fake_window("main"), nullptr);
  EXPECT_EQ(snapshot_tray_state(app).visual_state, "syncing");

  auto failing = std::make_shared<test::FakePlatform>();
  failing->fail_create = true;
  AppHandle other;
  register_managed_states(other, false);
  install_shell_platform(other, failing);
  handle_tray_menu_event(other, "tray-sync-now");
  EXPECT_EQ(snapshot_tray_state(other), default_tray_state());
}

struct ToggleCase {
  const char* name;
  const char* label;
  const char* stored;
};

class ToggleTest : public TrayTest, public ::testing::WithParamInterface<ToggleCase> {};

TEST_P(ToggleTest, the_label_decides_and_the_pages_are_told_to_refresh) {
  start_writer();
  set_setting("trackingEnabled", std::string(GetParam().stored) == "true" ? "false" : "true");
  ASSERT_TRUE(show_main_window(app).ok());
  ASSERT_TRUE(show_agent_status_window(app).ok());
  write_tray_state(app, TrayState{"running", "s", GetParam().label});
  handle_tray_menu_event(app, "tray-toggle-tracking");
  EXPECT_EQ(setting("trackingEnabled"), GetParam().stored);
  for (const char* label : {"main", "agent-status"}) {
    // Resuming wakes capture, whose status reaches the pages from its own thread at any time;
    // the order that matters is the toggle's own.
    auto scripts = platform->fake_window(label)->evaluated();
    std::erase_if(scripts, [](const std::string& script) {
      return script.find("vesperly:supervisor-status") != std::string::npos;
    });
    ASSERT_FALSE(scripts.empty()) << label;
    EXPECT_EQ(scripts.back(),
              "window.dispatchEvent(new CustomEvent(\"vesperly:tray-refresh-status\"));");
  }
  // The tray itself waits for the pages.
  EXPECT_EQ(snapshot_tray_state(app).toggle_tracking_label, GetParam().label);
}

INSTANTIATE_TEST_SUITE_P(Labels, ToggleTest,
                         ::testing::Values(ToggleCase{"pause", "Pause Tracking", "false"},
                                           ToggleCase{"resume", "Resume Tracking", "true"},
                                           ToggleCase{"other_case", "pause tracking", "true"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TrayTest, left_release_toggles_the_agent_window_at_the_click) {
  TrayIconEvent press{TrayIconEventKind::kClick, MouseButton::kLeft, ButtonState::kDown, {700, 40}};
  handle_tray_icon_event(app, press);
  EXPECT_EQ(platform->fake_window("agent-status"), nullptr);
  TrayIconEvent right = press;
  right.button = MouseButton::kRight;
  right.state = ButtonState::kUp;
  handle_tray_icon_event(app, right);
  EXPECT_EQ(platform->fake_window("agent-status"), nullptr);

  TrayIconEvent release = press;
  release.state = ButtonState::kUp;
  handle_tray_icon_event(app, release);
  auto agent = platform->fake_window("agent-status");
  ASSERT_NE(agent, nullptr);
  EXPECT_TRUE(agent->visible);
  EXPECT_EQ(agent->position, (std::pair<int32_t, int32_t>{504, 50}));
  EXPECT_TRUE(**app.find<AgentWindowState>()->last_shown.lock("t"));

  handle_tray_icon_event(app, release);
  EXPECT_FALSE(agent->visible);
  release.position = {1500, 300};
  handle_tray_icon_event(app, release);
  EXPECT_TRUE(agent->visible);
  EXPECT_EQ(agent->position, (std::pair<int32_t, int32_t>{1108, 310}));
}

TEST(DomEvent, the_name_is_json_encoded_into_the_script) {
  EXPECT_EQ(dom_event_script_without_detail("a\"b\\c"),
            "window.dispatchEvent(new CustomEvent(\"a\\\"b\\\\c\"));");
}

}  // namespace
}  // namespace vesperly
