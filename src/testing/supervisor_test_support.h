// Test support for the supervisor: a CaptureEnvironment whose clocks, sleep, settings, tick,
// write queue and thread start are fakes that record what the supervisor did, a window that
// records the DOM events it sent and a subscription to the ticks it announced on the bus. Only
// the capture tests include it.
// Thread-safety: the recordings are guarded, so supervisor threads and the test may share them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "capture/core/capture_environment.h"
#include "events/runtime_events.h"
#include "platform/app_handle.h"
#include "platform/app_windows.h"
#include "testing/fake_clock.h"

namespace vesperly::test {

struct RecordedEvent {
  std::string name;
  nlohmann::json detail;
};

struct TickCompleted {
  uint64_t revision;
  std::string app_name;
  bool idle;
};

class FakeCapture {
 public:
  static constexpr int64_t kStartMs = 1'700'000'000'000;

  explicit FakeCapture(const AppHandle& app);
  // Tests stop the supervisor before the end; the threads then end once their sleep returns.
  ~FakeCapture();
  FakeCapture(const FakeCapture&) = delete;
  FakeCapture& operator=(const FakeCapture&) = delete;

  CaptureEnvironment& env() { return *env_; }
  int64_t now() const { return clock_->now_ms(); }
  FakeClock& clock() { return *clock_; }

  // Ticks answered in order; when they run out, `when_done` runs (typically a stop) and the
  // tick yields no snapshot.
  void script_ticks(std::vector<CaptureTickResult> ticks, std::function<void()> when_done);
  void set_tick(std::function<CaptureTickResult(const AppHandle&)> tick);

  void set_settings(bool tracking, bool private_mode);
  void set_settings_error(std::string error);
  void set_flush_error(std::string error);
  void refuse_threads();

  // Sleeps block until released (thread tests); until then they advance the fake clock at once.
  void hold_sleepers();
  void release_sleepers();

  // Waits (bounded, as a safety net only) until `ready` holds under the recording lock.
  bool wait_until(const std::function<bool()>& ready);
  int held_sleepers_unlocked() const { return held_; }
  int threads_live_unlocked() const { return threads_live_; }

  int threads_started();
  int drains() const { return drains_.load(); }
  std::vector<int64_t> sleeps();
  std::vector<WriteOp> ops();
  std::vector<RecordedEvent> events();
  // The ticks announced on the bus with the source "capture", in order.
  std::vector<TickCompleted> completed();
  std::vector<std::string> notes();

 private:
  // The one window, which reads each script the supervisor dispatches back into its event's
  // name and detail (defined with the rest).
  class EventWindow;

  void note(std::string what);
  CaptureTickResult tick(const AppHandle& app);
  void sleep(int64_t ms);

  WeakAppHandle app_;
  std::shared_ptr<CaptureEnvironment> env_;
  std::shared_ptr<FakeClock> clock_;
  std::atomic<int> drains_{0};

  std::mutex mutex_;  // guards everything below
  std::condition_variable changed_;
  CaptureSettings settings_{true, false, "domain_and_title", {}, {}};
  std::optional<std::string> settings_error_;
  std::optional<std::string> flush_error_;
  std::deque<CaptureTickResult> ticks_;
  std::function<void()> when_done_;
  std::function<CaptureTickResult(const AppHandle&)> custom_tick_;
  bool refuse_threads_ = false;
  bool hold_ = false;
  int held_ = 0;
  int threads_started_ = 0;
  int threads_live_ = 0;
  std::vector<int64_t> sleeps_;
  std::vector<WriteOp> ops_;
  std::vector<RecordedEvent> events_;
  std::vector<TickCompleted> completed_;
  Receiver<RuntimeEventRecord> ticks_announced_;
  std::vector<std::string> notes_;
};

}  // namespace vesperly::test
