#include "testing/supervisor_test_support.h"

#include <chrono>
#include <functional>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>

namespace vesperly::test {

class FakeCapture::EventWindow final : public AppWindow {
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

namespace {

class EventWindows final : public AppWindows {
 public:
  explicit EventWindows(std::shared_ptr<AppWindow> window) : window_(std::move(window)) {}
  std::vector<std::shared_ptr<AppWindow>> webview_windows() override { return {window_}; }

 private:
  std::shared_ptr<AppWindow> window_;
};

}  // namespace

FakeCapture::FakeCapture(const AppHandle& app)
    : app_(app.weak()),
      env_(std::make_shared<CaptureEnvironment>()),
      clock_(std::make_shared<FakeClock>(kStartMs, 0)) {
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

FakeCapture::~FakeCapture() {
  release_sleepers();
  wait_until([this] { return threads_live_ == 0; });
  // The window reaches into this object; a runtime that outlives it must not call it.
  if (std::optional<AppHandle> app = app_.lock()) app->set_windows(std::make_shared<NoAppWindows>());
}

void FakeCapture::script_ticks(std::vector<CaptureTickResult> ticks,
                               std::function<void()> when_done) {
  std::lock_guard<std::mutex> lock(mutex_);
  ticks_.assign(std::make_move_iterator(ticks.begin()), std::make_move_iterator(ticks.end()));
  when_done_ = std::move(when_done);
}

void FakeCapture::set_tick(std::function<CaptureTickResult(const AppHandle&)> tick) {
  std::lock_guard<std::mutex> lock(mutex_);
  custom_tick_ = std::move(tick);
}

void FakeCapture::set_settings(bool tracking, bool private_mode) {
  std::lock_guard<std::mutex> lock(mutex_);
  settings_.tracking_enabled = tracking;
  settings_.private_mode = private_mode;
  settings_.capture_level = "domain_and_title";
}

void FakeCapture::set_settings_error(std::string error) {
  std::lock_guard<std::mutex> lock(mutex_);
  settings_error_ = std::move(error);
}

void FakeCapture::set_flush_error(std::string error) {
  std::lock_guard<std::mutex> lock(mutex_);
  flush_error_ = std::move(error);
}

void FakeCapture::refuse_threads() {
  std::lock_guard<std::mutex> lock(mutex_);
  refuse_threads_ = true;
}

void FakeCapture::hold_sleepers() {
  std::lock_guard<std::mutex> lock(mutex_);
  hold_ = true;
}

void FakeCapture::release_sleepers() {
  std::lock_guard<std::mutex> lock(mutex_);
  hold_ = false;
  changed_.notify_all();
}

bool FakeCapture::wait_until(const std::function<bool()>& ready) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(20), ready);
}

int FakeCapture::threads_started() {
  std::lock_guard<std::mutex> lock(mutex_);
  return threads_started_;
}

std::vector<int64_t> FakeCapture::sleeps() {
  std::lock_guard<std::mutex> lock(mutex_);
  return sleeps_;
}

std::vector<WriteOp> FakeCapture::ops() {
  std::lock_guard<std::mutex> lock(mutex_);
  return ops_;
}

std::vector<RecordedEvent> FakeCapture::events() {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

std::vector<TickCompleted> FakeCapture::completed() {
  std::lock_guard<std::mutex> lock(mutex_);
  while (std::optional<RuntimeEventRecord> record = ticks_announced_.try_recv()) {
    const auto* tick = std::get_if<CaptureTickCompleted>(&record->event);
    if (tick == nullptr || record->source != "capture") continue;
    completed_.push_back({tick->revision, tick->app_name, tick->idle});
  }
  return completed_;
}

std::vector<std::string> FakeCapture::notes() {
  std::lock_guard<std::mutex> lock(mutex_);
  return notes_;
}

void FakeCapture::note(std::string what) {
  std::lock_guard<std::mutex> lock(mutex_);
  notes_.push_back(std::move(what));
}

CaptureTickResult FakeCapture::tick(const AppHandle& app) {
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

void FakeCapture::sleep(int64_t ms) {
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

}  // namespace vesperly::test
