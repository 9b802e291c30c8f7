#include "shell/shell_state.h"

#include <stdexcept>

#include <gtest/gtest.h>

namespace vesperly {
namespace {

template <typename T>
void poison(Guarded<T>& guarded) {
  try {
    auto held = guarded.lock("test");
    throw std::runtime_error("a holder fails");
  } catch (const std::runtime_error&) {
  }
}

TEST(ShellState, missing_states_are_skipped_and_read_as_defaults) {
  AppHandle app;
  EXPECT_EQ(snapshot_tray_state(app), default_tray_state());
  write_tray_state(app, TrayState{"a", "b", "c"});
  record_agent_window_shown(app);
  EXPECT_EQ(app.find<SharedTrayState>(), nullptr);
  EXPECT_EQ(app.find<AgentWindowState>(), nullptr);
}

TEST(ShellState, poisoned_writers_skip_their_write) {
  AppHandle app;
  auto window = std::make_shared<AgentWindowState>();
  app.manage(window);
  poison(window->last_shown);
  record_agent_window_shown(app);
  EXPECT_FALSE(window->last_shown.lock("t").ok());
}

TEST(ShellState, the_bridge_stop_flag_only_rises) {
  BridgeControlState control;
  auto bridge_side = control.stop;  // the handle the bridge thread holds
  EXPECT_FALSE(**bridge_side->lock("t"));
  request_bridge_stop(control);
  request_bridge_stop(control);
  EXPECT_TRUE(**bridge_side->lock("t"));
}

TEST(ShellState, a_second_bridge_control_is_not_registered) {
  AppHandle app;
  auto first = std::make_shared<BridgeControlState>();
  EXPECT_TRUE(app.manage_once(first));
  EXPECT_FALSE(app.manage_once(std::make_shared<BridgeControlState>()));
  EXPECT_EQ(app.find<BridgeControlState>(), first);
}

}  // namespace
}  // namespace vesperly
