#include "capture/supervisor/supervisor_control.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "capture/supervisor/runtime_state.h"
#include "store/database.h"
#include "testing/capture_tick_test_support.h"
#include "testing/supervisor_test_support.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

using test::FakeCapture;

class SupervisorControl : public ::testing::Test {
 protected:
  uint64_t generation() {
    auto state = capture_supervisor_state(app_)->lock("test");
    return (*state)->generation;
  }
  void set_generation(uint64_t value) {
    auto state = capture_supervisor_state(app_)->lock("test");
    (*state)->generation = value;
  }
  CaptureSupervisorStatus status() { return *read_capture_supervisor_status(app_); }

  AppHandle app_;
  FakeCapture fake_{app_};
};

TEST_F(SupervisorControl, start_twice_keeps_one_generation_and_one_thread) {
  fake_.hold_sleepers();
  auto first = spawn_capture_supervisor(app_);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_TRUE(first->running);
  EXPECT_TRUE(first->next_tick_at_ms.has_value());
  ASSERT_TRUE(fake_.wait_until([&] { return fake_.held_sleepers_unlocked() == 1; }));
  const CaptureSupervisorStatus ticked = status();

  auto second = spawn_capture_supervisor(app_);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, ticked);  // nothing changed
  EXPECT_EQ(generation(), 1u);
  EXPECT_EQ(fake_.threads_started(), 1);

  ASSERT_TRUE(pause_capture_supervisor(app_, CapturePausedReason::Stopped, std::nullopt).ok());
}

TEST_F(SupervisorControl, stop_then_start_leaves_one_live_thread) {
  fake_.hold_sleepers();
  ASSERT_TRUE(spawn_capture_supervisor(app_).ok());
  ASSERT_TRUE(fake_.wait_until([&] { return fake_.held_sleepers_unlocked() == 1; }));
  const int64_t old_tick = *status().last_tick_at_ms;

  auto stopped = pause_capture_supervisor(app_, CapturePausedReason::Stopped, std::nullopt);
  ASSERT_TRUE(stopped.ok());
  EXPECT_FALSE(stopped->running);
  EXPECT_EQ(stopped->next_tick_at_ms, std::nullopt);
  EXPECT_EQ(stopped->last_tick_at_ms, old_tick);

  auto restarted = spawn_capture_supervisor(app_);
  ASSERT_TRUE(restarted.ok());
  EXPECT_EQ(generation(), 3u);

  // The old thread wakes, sees a newer generation and ends; the new one goes on.
  ASSERT_TRUE(fake_.wait_until([&] { return fake_.held_sleepers_unlocked() == 2; }));
  fake_.release_sleepers();
  ASSERT_TRUE(fake_.wait_until([&] { return fake_.threads_live_unlocked() == 1; }));
  EXPECT_EQ(fake_.threads_started(), 2);
  EXPECT_TRUE(status().running);
  EXPECT_TRUE(supervisor_alive(app_));

  ASSERT_TRUE(pause_capture_supervisor(app_, CapturePausedReason::Stopped, std::nullopt).ok());
  ASSERT_TRUE(fake_.wait_until([&] { return fake_.threads_live_unlocked() == 0; }));
  EXPECT_FALSE(supervisor_alive(app_));
}

TEST_F(SupervisorControl, a_refused_thread_shows_as_an_error_and_is_returned) {
  fake_.refuse_threads();
  auto started = spawn_capture_supervisor(app_);
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error(), "spawn capture supervisor thread: Resource temporarily unavailable");
  const CaptureSupervisorStatus now = status();
  EXPECT_FALSE(now.running);
  EXPECT_EQ(now.paused_reason, CapturePausedReason::Error);
  EXPECT_EQ(now.last_error, started.error());
  EXPECT_EQ(now.next_tick_at_ms, std::nullopt);
}

struct SettingsCase {
  const char* name;
  bool tracking;
  bool private_mode;
  CapturePausedReason reason;
};

class StartWhileCaptureIsOff : public SupervisorControl,
                               public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(StartWhileCaptureIsOff, stops_with_the_reason) {
  fake_.set_settings(GetParam().tracking, GetParam().private_mode);
  for (auto* operation :
       {+[](const AppHandle& app) { return spawn_capture_supervisor(app); },
        +[](const AppHandle& app) { return reconcile_capture_supervisor(app, std::nullopt); }}) {
    auto result = operation(app_);
    ASSERT_TRUE(result.ok());
    EXPECT_FALSE(result->running);
    EXPECT_EQ(result->paused_reason, GetParam().reason);
  }
  EXPECT_EQ(generation(), 2u);  // each stop raised it
  EXPECT_EQ(fake_.threads_started(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, StartWhileCaptureIsOff,
    ::testing::Values(SettingsCase{"tracking_disabled", false, false,
                                   CapturePausedReason::TrackingDisabled},
                      // Tracking is tested first.
                      SettingsCase{"tracking_disabled_and_private", false, true,
                                   CapturePausedReason::TrackingDisabled},
                      SettingsCase{"private_mode", true, true, CapturePausedReason::PrivateMode}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SupervisorControl, a_settings_error_is_returned_and_nothing_changes) {
  fake_.set_settings_error("db_read_lock: poisoned lock: another task failed inside");
  for (auto result : {spawn_capture_supervisor(app_),
                      reconcile_capture_supervisor(app_, FlushReason::kTrackingDisabled)}) {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "db_read_lock: poisoned lock: another task failed inside");
  }
  EXPECT_EQ(generation(), 0u);
  EXPECT_TRUE(fake_.notes().empty());
}

TEST_F(SupervisorControl, the_generation_stays_at_its_largest_value) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  set_generation(kMax);
  fake_.hold_sleepers();
  ASSERT_TRUE(spawn_capture_supervisor(app_).ok());
  EXPECT_EQ(generation(), kMax);
  ASSERT_TRUE(pause_capture_supervisor(app_, CapturePausedReason::Stopped, std::nullopt).ok());
  EXPECT_EQ(generation(), kMax);
  // The thread cannot tell the stop by its generation here, but it still sees `running` false.
  fake_.release_sleepers();
  ASSERT_TRUE(fake_.wait_until([&] { return fake_.threads_live_unlocked() == 0; }));
}

TEST_F(SupervisorControl, a_poisoned_lock_is_reported_by_every_operation) {
  try {
    auto state = capture_supervisor_state(app_)->lock("test");
    throw std::runtime_error("a holder failed");
  } catch (const std::runtime_error&) {
  }
  const std::string expected = "capture supervisor lock: poisoned lock: another task failed inside";
  EXPECT_EQ(spawn_capture_supervisor(app_).error(), expected);
  EXPECT_EQ(pause_capture_supervisor(app_, CapturePausedReason::Stopped, FlushReason::kAppExit).error(),
            expected);
  EXPECT_EQ(read_capture_supervisor_status(app_).error(), expected);
  EXPECT_TRUE(fake_.notes().empty());  // nothing was flushed
}

TEST_F(SupervisorControl, stop_without_flush_reason_touches_neither_segment_nor_store) {
  auto stopped = pause_capture_supervisor(app_, CapturePausedReason::Stopped, std::nullopt);
  ASSERT_TRUE(stopped.ok());
  EXPECT_EQ(stopped->paused_reason, CapturePausedReason::Stopped);
  EXPECT_TRUE(fake_.notes().empty());
}

TEST_F(SupervisorControl, stop_with_flush_reason_closes_segment_then_refreshes_then_waits) {
  test::TempHome home;  // a fresh store for the writer connection
  auto stopped = pause_capture_supervisor(app_, CapturePausedReason::Stopped, FlushReason::kAppExit);
  ASSERT_TRUE(stopped.ok()) << stopped.error();
  EXPECT_EQ(fake_.notes(),
            (std::vector<std::string>{"flush_open_segment app_exit", "refresh_boot_snapshot",
                                      "flush_write_queue"}));
}

TEST_F(SupervisorControl, a_failed_segment_flush_is_returned_after_the_stop_took_effect) {
  fake_.set_flush_error("flush segment lock: poisoned lock: another task failed inside");
  auto stopped = pause_capture_supervisor(app_, CapturePausedReason::Error, EndedBy::from_text("error"));
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error(), "flush segment lock: poisoned lock: another task failed inside");
  EXPECT_EQ(fake_.notes(), std::vector<std::string>{"flush_open_segment error"});
  EXPECT_EQ(status().paused_reason, CapturePausedReason::Error);
  EXPECT_FALSE(status().running);
}

TEST_F(SupervisorControl, reconcile_passes_the_flush_reason_only_to_a_stop) {
  fake_.set_settings(true, true);
  test::TempHome home;
  ASSERT_TRUE(reconcile_capture_supervisor(app_, FlushReason::kPrivateMode).ok());
  EXPECT_EQ(fake_.notes().front(), "flush_open_segment private_mode");

  fake_.set_settings(true, false);
  fake_.hold_sleepers();
  auto started = reconcile_capture_supervisor(app_, FlushReason::kPrivateMode);
  ASSERT_TRUE(started.ok());
  EXPECT_TRUE(started->running);
  EXPECT_EQ(fake_.notes().size(), 3u);  // no second flush
  ASSERT_TRUE(pause_capture_supervisor(app_, CapturePausedReason::Stopped, std::nullopt).ok());
}

}  // namespace
}  // namespace vesperly

namespace vesperly {
namespace {

using nlohmann::json;

class SupervisorStatusOfTicks : public test::CaptureTickTest {};

// An idle time that cannot be read still gates every tick as deep idle, but capture that stores
// nothing must say why: the supervisor's status carries the probe's error until idle reads again.
TEST_F(SupervisorStatusOfTicks, an_unreadable_idle_time_is_reported_until_it_reads_again) {
  env_->tool_limits = {std::chrono::seconds(2), std::chrono::seconds(20)};
  desktop(test::front_window("Code", "main.cc", 5));
  struct Case {
    json fault;
    std::string error;
  };
  for (const Case& c : {Case{{{"match", "IOHIDSystem"}, {"sleep_ms", 60'000}},
                             "idle time unreadable: ioreg did not answer in time; every tick "
                             "counts as deep idle and nothing is captured"},
                        Case{{{"match", "IOHIDSystem"}, {"stdout", ""}},
                             "idle time unreadable: ioreg gave no idle time; every tick counts "
                             "as deep idle and nothing is captured"}}) {
    home.set_faults({{"ioreg", c.fault}});
    advance(10'000);
    EXPECT_FALSE(tick().value());
    EXPECT_FALSE(open_segment());
    EXPECT_EQ(read_capture_supervisor_status(app)->last_error, c.error);

    home.set_faults(json::object());
    advance(10'000);
    EXPECT_TRUE(tick().value());
    EXPECT_EQ(read_capture_supervisor_status(app)->last_error, std::nullopt);
  }
}

}  // namespace
}  // namespace vesperly
