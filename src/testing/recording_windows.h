// Test fake of the shell's webview windows: each window records the scripts evaluated in it and
// can be told to refuse them. Install with RecordingWindows::install(app, {"main", ...}).
// Thread-safety: evaluate() may run on any thread; each window guards its own record.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app_handle.h"
#include "platform/app_windows.h"

namespace vesperly::test {

class RecordingWindow final : public AppWindow {
 public:
  explicit RecordingWindow(std::string label) : label_(std::move(label)) {}

  std::string label() const override { return label_; }
  Status evaluate(std::string_view script) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (refuse_) return Error{"window " + label_ + " refused the script"};
    scripts_.emplace_back(script);
    return Ok();
  }

  void set_refuse(bool refuse) {
    std::lock_guard<std::mutex> lock(mutex_);
    refuse_ = refuse;
  }
  std::vector<std::string> scripts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return scripts_;
  }

 private:
  const std::string label_;
  mutable std::mutex mutex_;  // guards refuse_ and scripts_
  bool refuse_ = false;
  std::vector<std::string> scripts_;
};

class RecordingWindows final : public AppWindows {
 public:
  explicit RecordingWindows(const std::vector<std::string>& labels) {
    for (const std::string& label : labels) {
      windows_.push_back(std::make_shared<RecordingWindow>(label));
    }
  }

  static std::shared_ptr<RecordingWindows> install(const AppHandle& app,
                                                   const std::vector<std::string>& labels) {
    auto windows = std::make_shared<RecordingWindows>(labels);
    app.set_windows(windows);
    return windows;
  }

  std::vector<std::shared_ptr<AppWindow>> webview_windows() override {
    return {windows_.begin(), windows_.end()};
  }
  RecordingWindow& window(size_t index) { return *windows_.at(index); }

 private:
  std::vector<std::shared_ptr<RecordingWindow>> windows_;  // fixed after construction
};

}  // namespace vesperly::test
