#include "capture/supervisor/supervisor_loop.h"

#include <gtest/gtest.h>

#include "capture/core/capture_revision.h"
#include "capture/probes/frontmost_app.h"
#include "capture/supervisor/runtime_state.h"
#include "capture/supervisor/supervisor_control.h"
#include "testing/supervisor_test_support.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

using nlohmann::json;
using test::FakeCapture;

std::optional<CaptureSnapshot> browser_snapshot(std::string title = "Docs") {
  CaptureSnapshot s;
  s.timestamp_ms = FakeCapture::kStartMs;
  s.source_type = "browser";
  s.app_name = "Safari";
  s.domain = "example.com";
  s.title = std::move(title);
  s.capture_level = "domain_and_title";
  s.is_frontmost_window = true;
  return s;
}

std::optional<CaptureSnapshot> idle_snapshot(int64_t idle_seconds) {
  CaptureSnapshot s;
  s.source_type = "app";
  s.app_name = "Code";
  s.capture_level = "domain_and_title";
  s.idle_seconds = idle_seconds;
  return s;
}

// Runs the loop of the current generation on the test thread. The scripted ticks end with a
// stop, so the loop returns at its next cycle.
class SupervisorLoop : public ::testing::Test {
 protected:
  void run(std::vector<CaptureTickResult> ticks) {
    fake_.script_ticks(std::move(ticks), [this] {
      ASSERT_TRUE(pause_capture_supervisor(app_, CapturePausedReason::Stopped, std::nullopt).ok());
    });
    uint64_t generation = 0;
    {
      auto state = capture_supervisor_state(app_)->lock("test");
      ASSERT_TRUE(state.ok());
      (*state)->generation = next_generation((*state)->generation);
      (*state)->running = true;
      generation = (*state)->generation;
    }
    capture_supervisor_loop(app_, generation);
  }

  std::vector<json> status_events() {
    std::vector<json> statuses;
    for (const auto& e : fake_.events()) {
      if (e.name == "vesperly:supervisor-status") statuses.push_back(e.detail);
    }
    return statuses;
  }
  std::vector<uint64_t> stable_ticks() {
    std::vector<uint64_t> counts;
    for (const json& s : status_events()) counts.push_back(s["stableTicks"].get<uint64_t>());
    return counts;
  }
  // The sleeps of the ticks before the final, stopping one.
  std::vector<int64_t> sleeps() { return fake_.sleeps(); }

  AppHandle app_;
  FakeCapture fake_{app_};
};

TEST_F(SupervisorLoop, a_stable_browser_tab_waits_longer_from_the_fourth_tick) {
  {
    auto state = capture_supervisor_state(app_)->lock("test");
    (*state)->last_signature = "something else";
  }
  run({browser_snapshot(), browser_snapshot(), browser_snapshot(), browser_snapshot(),
       browser_snapshot()});
  EXPECT_EQ(sleeps(), (std::vector<int64_t>{1'500, 1'500, 1'500, 4'000, 4'000}));
  EXPECT_EQ(stable_ticks(), (std::vector<uint64_t>{0, 1, 2, 3, 4}));
}

TEST_F(SupervisorLoop, a_changing_context_resets_the_stable_count) {
  run({browser_snapshot("A"), browser_snapshot("A"), browser_snapshot("B"), browser_snapshot("B")});
  EXPECT_EQ(stable_ticks(), (std::vector<uint64_t>{0, 1, 0, 1}));
  auto status = read_capture_supervisor_status(app_);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->last_signature, "browser::Safari::example.com::B::::::::normal");
}

TEST_F(SupervisorLoop, ticks_without_snapshot_send_only_the_status) {
  ::setenv("VESPERLY_CAPTURE_DEBUG", "1", 1);
  ::testing::internal::CaptureStderr();
  run({std::optional<CaptureSnapshot>(), std::optional<CaptureSnapshot>(),
       std::optional<CaptureSnapshot>()});
  const std::string log = ::testing::internal::GetCapturedStderr();
  ::unsetenv("VESPERLY_CAPTURE_DEBUG");

  EXPECT_EQ(sleeps(), (std::vector<int64_t>{4'000, 4'000, 4'000}));
  EXPECT_EQ(stable_ticks(), (std::vector<uint64_t>{0, 1, 2}));
  EXPECT_TRUE(fake_.completed().empty());
  for (const auto& e : fake_.events()) EXPECT_EQ(e.name, "vesperly:supervisor-status");
  EXPECT_NE(log.find("[capture] tick ok no snapshot next=4000\n"), std::string::npos);
  EXPECT_NE(log.find("[capture] supervisor exiting generation=1\n"), std::string::npos);
}

TEST_F(SupervisorLoop, status_event_carries_the_state_after_the_tick) {
  run({browser_snapshot()});
  ASSERT_EQ(status_events().size(), 1u);
  const int64_t t = FakeCapture::kStartMs;
  EXPECT_EQ(status_events()[0].dump(),
            json({{"running", true},
                  {"pausedReason", nullptr},
                  {"lastTickAtMs", t},
                  {"nextTickAtMs", t + 1'500},
                  {"stableTicks", 0},
                  {"lastSignature", "browser::Safari::example.com::Docs::::::::normal"},
                  {"lastError", nullptr}})
                .dump());
}

TEST_F(SupervisorLoop, a_snapshot_is_announced_on_the_bus_and_as_live_snapshot) {
  next_capture_revision(app_);
  next_capture_revision(app_);
  run({idle_snapshot(61), idle_snapshot(60)});
  const auto completed = fake_.completed();
  ASSERT_EQ(completed.size(), 2u);
  EXPECT_EQ(completed[0].revision, 2u);
  EXPECT_EQ(completed[0].app_name, "Code");
  EXPECT_TRUE(completed[0].idle);
  EXPECT_FALSE(completed[1].idle);

  const auto events = fake_.events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].name, "vesperly:live-snapshot");
  EXPECT_EQ(events[1].name, "vesperly:supervisor-status");
  const json& live = events[0].detail;
  EXPECT_EQ(live["revision"], 2);
  EXPECT_EQ(live["meetingState"], json({{"state", "inactive"}}));
  EXPECT_EQ(live["snapshot"]["appName"], "Code");
  EXPECT_EQ(live["snapshot"].size(), 19u);
  EXPECT_EQ(live.begin().key(), "meetingState");  // members in name order
}

TEST_F(SupervisorLoop, a_failed_tick_keeps_the_count_waits_8_s_and_sends_nothing) {
  run({browser_snapshot(), browser_snapshot(), Error{"window list: boom"}, browser_snapshot()});
  EXPECT_EQ(sleeps(), (std::vector<int64_t>{1'500, 1'500, 8'000, 1'500}));
  // No status event for the failed tick; the count goes on past it.
  EXPECT_EQ(stable_ticks(), (std::vector<uint64_t>{0, 1, 2}));
}

TEST_F(SupervisorLoop, a_failed_tick_is_recorded_until_the_next_success) {
  std::optional<CaptureSupervisorStatus> after_failure;
  int n = 0;
  fake_.set_tick([&](const AppHandle&) -> CaptureTickResult {
    ++n;
    if (n == 1) return browser_snapshot();
    if (n == 2) return Error{"window list: boom"};
    after_failure = *read_capture_supervisor_status(app_);
    EXPECT_TRUE(pause_capture_supervisor(app_, CapturePausedReason::Stopped, std::nullopt).ok());
    return std::optional<CaptureSnapshot>();
  });
  run({});
  ASSERT_TRUE(after_failure);
  const int64_t failed_at = FakeCapture::kStartMs + 1'500;
  EXPECT_EQ(after_failure->last_error, "window list: boom");
  EXPECT_EQ(after_failure->last_tick_at_ms, failed_at);
  EXPECT_EQ(after_failure->stable_ticks, 0u);
  EXPECT_EQ(after_failure->last_signature, "browser::Safari::example.com::Docs::::::::normal");
  EXPECT_EQ(last_supervisor_tick_ms(app_), failed_at);
}

TEST_F(SupervisorLoop, after_a_stop_the_thread_withdraws_its_next_tick_and_ends) {
  run({browser_snapshot()});
  auto status = read_capture_supervisor_status(app_);
  ASSERT_TRUE(status.ok());
  EXPECT_FALSE(status->running);
  EXPECT_EQ(status->paused_reason, CapturePausedReason::Stopped);
  EXPECT_EQ(status->next_tick_at_ms, std::nullopt);
  // The stopping tick did not count: the last recorded tick is the first one.
  EXPECT_EQ(status->last_tick_at_ms, FakeCapture::kStartMs);
  EXPECT_FALSE(supervisor_alive(app_));
  EXPECT_EQ(get_runtime_state(app_), RuntimeState::Healthy);  // as refreshed after the last tick
}

TEST_F(SupervisorLoop, the_raw_sample_drain_runs_on_the_first_cycle_only) {
  run({browser_snapshot(), browser_snapshot()});
  EXPECT_EQ(fake_.drains(), 1);
}

TEST_F(SupervisorLoop, the_tick_setting_is_sent_at_the_first_tick_then_every_30_s) {
  // Idle snapshots wait 15 s: ticks at 0, 15, 30, 45 and 60 s.
  run({idle_snapshot(400), idle_snapshot(400), idle_snapshot(400), idle_snapshot(400),
       idle_snapshot(400)});
  std::vector<std::string> values;
  for (const WriteOp& op : fake_.ops()) {
    const auto* set = std::get_if<SetSetting>(&op);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(setting_key_text(set->key), "lastCaptureTickAtMs");
    values.push_back(set->value);
  }
  const int64_t t = FakeCapture::kStartMs;
  EXPECT_EQ(values, (std::vector<std::string>{std::to_string(t), std::to_string(t + 30'000),
                                              std::to_string(t + 60'000)}));
}

TEST_F(SupervisorLoop, an_outdated_thread_ending_late_leaves_the_newer_thread_alive) {
  // During the old thread's tick the supervisor is stopped and started again; the new thread
  // has marked itself alive by the time the old one notices and ends.
  fake_.set_tick([this](const AppHandle&) -> CaptureTickResult {
    EXPECT_TRUE(pause_capture_supervisor(app_, CapturePausedReason::Stopped, std::nullopt).ok());
    auto state = capture_supervisor_state(app_)->lock("test");
    (*state)->generation = next_generation((*state)->generation);
    (*state)->running = true;
    (*state)->next_tick_at_ms = 42;
    mark_supervisor_alive(app_, (*state)->generation);
    return browser_snapshot();
  });
  run({});
  EXPECT_TRUE(supervisor_alive(app_));
  EXPECT_TRUE(fake_.events().empty());
  // Nor does it withdraw the newer thread's planned tick or record its own tick there.
  auto status = read_capture_supervisor_status(app_);
  EXPECT_EQ(status->next_tick_at_ms, 42);
  EXPECT_EQ(status->last_tick_at_ms, std::nullopt);
}

TEST_F(SupervisorLoop, a_hanging_tool_is_cut_off_and_the_ticks_go_on) {
  test::TempHome home;
  home.write_file(
      "macsim/desktop.json",
      json({{"processes", {{{"pid", 5}, {"name", "Code"}, {"frontmost", true}}}}}).dump());
  // The first System Events call never answers; the later ones do.
  home.set_faults({{"osascript", {{"sleep_ms", 600'000}, {"count", 1}}}});
  std::vector<std::optional<std::string>> seen;
  fake_.set_tick([&](const AppHandle&) -> CaptureTickResult {
    seen.push_back(frontmost_app());
    if (seen.size() == 2) {
      EXPECT_TRUE(pause_capture_supervisor(app_, CapturePausedReason::Stopped, std::nullopt).ok());
    }
    return std::optional<CaptureSnapshot>();
  });
  run({});
  EXPECT_EQ(seen, (std::vector<std::optional<std::string>>{std::nullopt, "Code"}));
  EXPECT_EQ(stable_ticks(), std::vector<uint64_t>{0});
}

}  // namespace
}  // namespace vesperly
