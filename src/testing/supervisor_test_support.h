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

  explicit FakeCapture(const AppHandle& app)
      : app_(app.weak()), env_(std::make_shared<CaptureEnvironment>()) {
    env_->clock = clock_;
    env_->sleep_ms = [this](const AppHandle&, int64_t ms) { sleep(ms); };
    env_->read_settings = [this](const AppHandle&) -> Result<CaptureSettings> {
      std::lock_guard<std::mutex> lock(mutex_);
      if (settings_error_) return Error{*settings_error_};
      return settings_;
    };
    // The handle comes with each call: a copy kept here would hold the handle's managed state,
    // and with it this environment, alive for ever.
    env_->run_tick = [this](const AppHandle& caller) { return tick(caller); };
    env_->compress_drain = [this](const AppHandle&) { ++drains_; };
    env_->enqueue_write_op = [this](const AppHandle&, WriteOp op) {
      std::lock_guard<std::mutex> lock(mutex_);
      ops_.push_back(std::move(op));
    };
    env_->flush_write_queue = [this](const AppHandle&) { note("flush_write_queue"); };
    env_->hold_capture_lock = [](const AppHandle&) { return Ok(); };  // no store here
    env_->flush_open_segment = [this](const EndedBy& reason) -> Status {
      note("flush_open_segment " + std::string(reason.text()));
      std::lock_guard<std::mutex> lock(mutex_);
      if (flush_error_) return Error{*flush_error_};
      return Ok();
    };
    env_->refresh_boot_snapshot = [this](const AppHandle&) { note("refresh_boot_snapshot"); };
    env_->start_thread = [this](const AppHandle&, std::function<void()> body) -> Status {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (refuse_threads_) return Error{"Resource temporarily unavailable"};
        ++threads_started_;
        ++threads_live_;
      }
      std::thread([this, body = std::move(body)] {
        body();
        std::lock_guard<std::mutex> lock(mutex_);
        --threads_live_;
        changed_.notify_all();
      }).detach();
      return Ok();
    };
    app.manage(env_);
    ticks_announced_ = subscribe_runtime_events(app, "fake-capture");
    app.set_windows(std::make_shared<EventWindows>(std::make_shared<EventWindow>(*this)));
  }

  // Tests stop the supervisor before the end; the threads then end once their sleep returns.
  ~FakeCapture() {
    release_sleepers();
    wait_until([this] { return threads_live_ == 0; });
    // The window reaches into this object; a runtime that outlives it must not call it.
    if (std::optional<AppHandle> app = app_.lock()) app->set_windows(std::make_shared<NoAppWindows>());
  }

  CaptureEnvironment& env() { return *env_; }
  int64_t now() const { return clock_->now_ms(); }
  FakeClock& clock() { return *clock_; }

  // Ticks answered in order; when they run out, `when_done` runs (typically a stop) and the
  // tick yields no snapshot.
  void script_ticks(std::vector<CaptureTickResult> ticks, std::function<void()> when_done) {
    std::lock_guard<std::mutex> lock(mutex_);
    ticks_.assign(std::make_move_iterator(ticks.begin()), std::make_move_iterator(ticks.end()));
    when_done_ = std::move(when_done);
  }
  void set_tick(std::function<CaptureTickResult(const AppHandle&)> tick) {
    std::lock_guard<std::mutex> lock(mutex_);
    custom_tick_ = std::move(tick);
  }

  void set_settings(bool tracking, bool private_mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    settings_.tracking_enabled = tracking;
    settings_.private_mode = private_mode;
    settings_.capture_level = "domain_and_title";
  }
  void set_settings_error(std::string error) {
    std::lock_guard<std::mutex> lock(mutex_);
    settings_error_ = std::move(error);
  }
  void set_flush_error(std::string error) {
    std::lock_guard<std::mutex> lock(mutex_);
    flush_error_ = std::move(error);
  }
  void refuse_threads() {
    std::lock_guard<std::mutex> lock(mutex_);
    refuse_threads_ = true;
  }

  // Sleeps block until released (thread tests); until then they advance the fake clock at once.
  void hold_sleepers() {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_ = true;
  }
  void release_sleepers() {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_ = false;
    changed_.notify_all();
  }

  // Waits (bounded, as a safety net only) until `ready` holds under the recording lock.
  bool wait_until(const std::function<bool()>& ready) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), ready);
  }
  int held_sleepers_unlocked() const { return held_; }
  int threads_live_unlocked() const { return threads_live_; }

  int threads_started() {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_started_;
  }
  int drains() const { return drains_.load(); }
  std::vector<int64_t> sleeps() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sleeps_;
  }
  std::vector<WriteOp> ops() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ops_;
  }
  std::vector<RecordedEvent> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  // The ticks announced on the bus with the source "capture", in order.
  std::vector<TickCompleted> completed() {
    std::lock_guard<std::mutex> lock(mutex_);
    while (std::optional<RuntimeEventRecord> record = ticks_announced_.try_recv()) {
      const auto* tick = std::get_if<CaptureTickCompleted>(&record->event);
      if (tick == nullptr || record->source != "capture") continue;
      completed_.push_back({tick->revision, tick->app_name, tick->idle});
    }
    return completed_;
  }
  std::vector<std::string> notes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return notes_;
  }

 private:
  // The one window: each script the supervisor dispatches is read back into its event's name
  // and detail.
  class EventWindow final : public AppWindow {
   public:
    explicit EventWindow(FakeCapture& owner) : owner_(owner) {}
    std::string label() const override { return "main"; }
    Status evaluate(std::string_view script) override {
      static constexpr std::string_view kOpen = "window.dispatchEvent(new CustomEvent(";
      static constexpr std::string_view kDetail = ", { detail: ";
      static constexpr std::string_view kClose = " }));";
      const size_t detail_at = script.find(kDetail);
      if (!script.starts_with(kOpen) || !script.ends_with(kClose) ||
          detail_at == std::string_view::npos) {
        return Error{"not a DOM event: " + std::string(script)};
      }
      const std::string name = nlohmann::json::parse(
          script.substr(kOpen.size(), detail_at - kOpen.size())).get<std::string>();
      const size_t detail_from = detail_at + kDetail.size();
      nlohmann::json detail = nlohmann::json::parse(
          script.substr(detail_from, script.size() - kClose.size() - detail_from));
      std::lock_guard<std::mutex> lock(owner_.mutex_);
      owner_.events_.push_back({name, std::move(detail)});
      return Ok();
    }

   private:
    FakeCapture& owner_;
  };
  class EventWindows final : public AppWindows {
   public:
    explicit EventWindows(std::shared_ptr<EventWindow> window) : window_(std::move(window)) {}
    std::vector<std::shared_ptr<AppWindow>> webview_windows() override { return {window_}; }

   private:
    std::shared_ptr<EventWindow> window_;
  };

  void note(std::string what) {
    std::lock_guard<std::mutex> lock(mutex_);
    notes_.push_back(std::move(what));
  }

  CaptureTickResult tick(const AppHandle& app) {
    std::function<CaptureTickResult(const AppHandle&)> custom;
    std::function<void()> done;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      custom = custom_tick_;
      if (!custom) {
        if (!ticks_.empty()) {
          CaptureTickResult next = std::move(ticks_.front());
          ticks_.pop_front();
          return next;
        }
        done = std::exchange(when_done_, nullptr);
      }
    }
    if (custom) return custom(app);
    if (done) done();
    return std::optional<CaptureSnapshot>();
  }

  void sleep(int64_t ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    sleeps_.push_back(ms);
    if (hold_) {
      ++held_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return !hold_; });
      --held_;
    }
    clock_->advance_ms(ms);
  }

  WeakAppHandle app_;
  std::shared_ptr<CaptureEnvironment> env_;
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>(kStartMs, 0);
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
