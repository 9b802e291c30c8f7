#include "capture/supervisor/runtime_state.h"

#include <gtest/gtest.h>

namespace vesperly {
namespace {

// Each case runs in its own process, so the process-wide values start fresh.

struct RefreshCase {
  const char* name;
  bool alive;
  int64_t last_tick_ms;
  int64_t now_ms;
  RuntimeState expected;
};

class RefreshRuntimeState : public ::testing::TestWithParam<RefreshCase> {};

TEST_P(RefreshRuntimeState, follows_the_supervisor) {
  AppHandle app;
  const RefreshCase& c = GetParam();
  if (c.alive) mark_supervisor_alive(app, 4);
  set_last_supervisor_tick_ms(app, c.last_tick_ms);
  refresh_runtime_state(app, c.now_ms);
  EXPECT_EQ(get_runtime_state(app), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rule, RefreshRuntimeState,
    ::testing::Values(RefreshCase{"no_thread", false, 1'000, 2'000, RuntimeState::AttentionNeeded},
                      RefreshCase{"no_tick_yet", true, 0, 500'000, RuntimeState::Healthy},
                      RefreshCase{"recent", true, 1'000, 91'000, RuntimeState::Healthy},
                      RefreshCase{"stale_from_90001", true, 1'000, 91'001, RuntimeState::Degraded},
                      RefreshCase{"clock_went_back", true, 5'000, 1'000, RuntimeState::Healthy}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RuntimeStateValue, starts_as_starting_and_shutting_down_is_never_left) {
  AppHandle app;
  EXPECT_EQ(get_runtime_state(app), RuntimeState::Starting);
  set_runtime_state(app, RuntimeState::ShuttingDown);
  mark_supervisor_alive(app, 1);
  refresh_runtime_state(app, 10);
  EXPECT_EQ(get_runtime_state(app), RuntimeState::ShuttingDown);
}

TEST(RuntimeStateValue, texts) {
  EXPECT_EQ(runtime_state_text(RuntimeState::AttentionNeeded), "attention_needed");
  EXPECT_EQ(runtime_state_text(RuntimeState::ShuttingDown), "shutting_down");
  EXPECT_EQ(runtime_state_from_text("degraded"), RuntimeState::Degraded);
  EXPECT_EQ(runtime_state_from_text("Degraded"), std::nullopt);
}

TEST(SupervisorAlive, an_outdated_thread_ending_late_keeps_the_newer_threads_flag) {
  AppHandle app;
  mark_supervisor_alive(app, 3);   // generation 3 started after generation 1 was stopped
  clear_supervisor_alive(app, 1);  // generation 1 finishes its last tick and ends
  EXPECT_TRUE(supervisor_alive(app));
  clear_supervisor_alive(app, 3);
  EXPECT_FALSE(supervisor_alive(app));
}

TEST(SupervisorAlive, the_watchdog_clears_it_whoever_set_it) {
  AppHandle app;
  mark_supervisor_alive(app, 7);
  clear_supervisor_alive(app);
  EXPECT_FALSE(supervisor_alive(app));
}

}  // namespace
}  // namespace vesperly
