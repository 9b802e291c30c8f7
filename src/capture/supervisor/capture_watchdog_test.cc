#include "capture/supervisor/capture_watchdog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <variant>

#include "capture/supervisor/runtime_state.h"
#include "capture/supervisor/supervisor_control.h"
#include "testing/supervisor_test_support.h"

namespace vesperly {
namespace {

using test::FakeCapture;

constexpr std::string_view kStale = "watchdog restarted stale capture supervisor";
constexpr std::string_view kStopped = "watchdog restarted stopped capture supervisor";

class CaptureWatchdog : public ::testing::Test {
 protected:
  void SetUp() override { fake_.hold_sleepers(); }
  void TearDown() override {
    // A test that poisoned the state lock leaves no supervisor to stop.
    (void)pause_capture_supervisor(app_, CapturePausedReason::Stopped, std::nullopt);
  }

  void set_state(bool running, std::optional<int64_t> last_tick_ago) {
    auto state = capture_supervisor_state(app_)->lock("test");
    ASSERT_TRUE(state.ok());
    (*state)->running = running;
    (*state)->last_tick_at_ms.reset();
    if (last_tick_ago) (*state)->last_tick_at_ms = fake_.now() - *last_tick_ago;
  }
  CaptureSupervisorStatus status() { return *read_capture_supervisor_status(app_); }

  std::vector<std::string> recovery_reasons() {
    std::vector<std::string> reasons;
    for (const WriteOp& op : fake_.ops()) {
      const auto* set = std::get_if<SetSetting>(&op);
      if (set && setting_key_text(set->key) == "lastRecoveryReason") {
        reasons.push_back(set->value);
      }
    }
    return reasons;
  }

  AppHandle app_;
  FakeCapture fake_{app_};
};

struct DecisionCase {
  std::string name;
  bool running;
  std::optional<int64_t> last_tick_ago;
  std::optional<std::string_view> note;  // none: left alone
};

void PrintTo(const DecisionCase& c, std::ostream* os) { *os << c.name; }

class WatchdogDecision : public CaptureWatchdog,
                         public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(WatchdogDecision, restarts_a_stopped_or_stale_supervisor_and_notes_why) {
  const DecisionCase& c = GetParam();
  set_state(c.running, c.last_tick_ago);
  // The settings change between the check and the restart, so the restart stops the supervisor
  // instead and the watchdog's note stays readable.
  int reads = 0;
  fake_.env().read_settings = [&](const AppHandle&) -> Result<CaptureSettings> {
    return CaptureSettings{++reads == 1, false, "deep_context", {}, {}};
  };
  capture_watchdog_check(app_);

  const CaptureSupervisorStatus after = status();
  if (!c.note) {
    EXPECT_EQ(reads, 1);
    EXPECT_TRUE(after.running);
    EXPECT_EQ(after.last_error, std::nullopt);
    EXPECT_TRUE(recovery_reasons().empty());
    return;
  }
  EXPECT_EQ(after.last_error, std::string(*c.note));
  EXPECT_FALSE(after.running);
  EXPECT_EQ(after.paused_reason, CapturePausedReason::TrackingDisabled);
  EXPECT_EQ(recovery_reasons(), std::vector<std::string>{"watchdog_restarted_capture_supervisor"});
}

INSTANTIATE_TEST_SUITE_P(
    Table, WatchdogDecision,
    ::testing::Values(DecisionCase{"running_recent", true, 120'000, std::nullopt},
                      DecisionCase{"running_just_stale", true, 120'001, kStale},
                      DecisionCase{"running_never_ticked", true, std::nullopt, kStale},
                      DecisionCase{"stopped_stale", false, 200'000, kStale},
                      DecisionCase{"stopped_recent", false, 5'000, kStopped},
                      DecisionCase{"stopped_never_ticked", false, std::nullopt, kStopped}),
    [](const auto& info) { return info.param.name; });

TEST_F(CaptureWatchdog, a_supervisor_stuck_in_a_tick_for_125_s_is_started_afresh) {
  set_state(true, 125'000);
  capture_watchdog_check(app_);
  EXPECT_EQ(fake_.threads_started(), 1);
  ASSERT_TRUE(fake_.wait_until([&] { return fake_.held_sleepers_unlocked() == 1; }));
  const CaptureSupervisorStatus after = status();
  EXPECT_TRUE(after.running);
  EXPECT_EQ(after.last_error, std::nullopt);  // the new start clears the note
  EXPECT_TRUE(supervisor_alive(app_));
  EXPECT_EQ(recovery_reasons(), std::vector<std::string>{"watchdog_restarted_capture_supervisor"});
}

TEST_F(CaptureWatchdog, a_restart_that_cannot_start_a_thread_degrades_the_runtime) {
  fake_.refuse_threads();
  set_runtime_state(app_, RuntimeState::Healthy);
  set_state(false, std::nullopt);
  capture_watchdog_check(app_);
  EXPECT_EQ(get_runtime_state(app_), RuntimeState::Degraded);
  EXPECT_EQ(status().paused_reason, CapturePausedReason::Error);
}

TEST_F(CaptureWatchdog, a_supervisor_stopped_by_the_command_is_started_again) {
  ASSERT_TRUE(spawn_capture_supervisor(app_).ok());
  ASSERT_TRUE(fake_.wait_until([&] { return fake_.held_sleepers_unlocked() == 1; }));
  ASSERT_TRUE(pause_capture_supervisor(app_, CapturePausedReason::Error, std::nullopt).ok());

  capture_watchdog_check(app_);
  EXPECT_TRUE(status().running);
  EXPECT_EQ(status().paused_reason, std::nullopt);
  EXPECT_EQ(fake_.threads_started(), 2);
  EXPECT_EQ(recovery_reasons(), std::vector<std::string>{"watchdog_restarted_capture_supervisor"});
}

TEST_F(CaptureWatchdog, capture_switched_off_is_left_alone) {
  for (auto [tracking, private_mode] : {std::pair{false, false}, {true, true}}) {
    fake_.set_settings(tracking, private_mode);
    set_state(false, std::nullopt);
    capture_watchdog_check(app_);
    EXPECT_EQ(fake_.threads_started(), 0);
    EXPECT_FALSE(status().running);
    EXPECT_TRUE(recovery_reasons().empty());
  }
}

TEST_F(CaptureWatchdog, unreadable_settings_or_a_poisoned_lock_degrade_the_runtime) {
  setenv("VESPERLY_CAPTURE_DEBUG", "1", 1);
  set_runtime_state(app_, RuntimeState::Healthy);
  set_state(false, std::nullopt);
  fake_.set_settings_error("settings_cache read: poisoned lock: another task failed inside");
  ::testing::internal::CaptureStderr();
  capture_watchdog_check(app_);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[capture] watchdog error: settings_cache read: poisoned lock: another task failed "
            "inside\n");
  EXPECT_EQ(get_runtime_state(app_), RuntimeState::Degraded);

  try {
    auto held = capture_supervisor_state(app_)->lock("test");
    throw std::runtime_error("inside");
  } catch (const std::runtime_error&) {
  }
  fake_.env().read_settings = [](const AppHandle&) -> Result<CaptureSettings> {
    return CaptureSettings{true, false, "deep_context", {}, {}};
  };
  set_runtime_state(app_, RuntimeState::Healthy);
  ::testing::internal::CaptureStderr();
  capture_watchdog_check(app_);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[capture] watchdog error: capture watchdog lock: poisoned lock: another task failed "
            "inside\n");
  EXPECT_EQ(get_runtime_state(app_), RuntimeState::Degraded);
  EXPECT_EQ(fake_.threads_started(), 0);
  unsetenv("VESPERLY_CAPTURE_DEBUG");
}

TEST_F(CaptureWatchdog, the_cycle_after_shutdown_ends_the_loop_without_restarting_anything) {
  set_state(false, std::nullopt);
  int sleeps = 0;
  fake_.env().sleep_ms = [&](const AppHandle&, int64_t ms) {
    EXPECT_EQ(ms, kWatchdogPeriodMs);
    fake_.clock().advance_ms(ms);
    if (++sleeps == 1) set_runtime_state(app_, RuntimeState::ShuttingDown);
  };
  // The loop runs on this thread; start_capture_watchdog only sets the flag here.
  fake_.env().start_thread = [](const AppHandle&, std::function<void()>) -> Status { return Ok(); };
  ASSERT_TRUE(*start_capture_watchdog(app_));
  EXPECT_FALSE(*start_capture_watchdog(app_));  // one watchdog per process
  ASSERT_TRUE(watchdog_started(app_));

  capture_watchdog_loop(app_);
  EXPECT_EQ(sleeps, 1);
  EXPECT_FALSE(watchdog_started(app_));
  EXPECT_EQ(fake_.threads_started(), 0);
  EXPECT_TRUE(recovery_reasons().empty());
  EXPECT_EQ(get_runtime_state(app_), RuntimeState::ShuttingDown);
}

TEST_F(CaptureWatchdog, a_watchdog_thread_that_cannot_start_can_be_started_later) {
  fake_.refuse_threads();
  auto started = start_capture_watchdog(app_);
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error(), "spawn capture watchdog thread: Resource temporarily unavailable");
  EXPECT_FALSE(watchdog_started(app_));
}

}  // namespace
}  // namespace vesperly
