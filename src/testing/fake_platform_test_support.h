// Test fake of the shell's platform: windows and a tray that record what is done to them,
// monitors and a pointer the test sets, tasks run inline or kept, exit requests recorded.
// Thread-safety: the tests drive it from their own thread; evaluate() may come from any thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/platform.h"

namespace vesperly::test {

class FakeWindow final : public ShellWindow {
 public:
  explicit FakeWindow(WindowSpec spec) : spec(std::move(spec)) {}
  std::string label() const override { return spec.label; }
  Status evaluate(std::string_view script) override {
    std::lock_guard<std::mutex> lock(mutex);
    scripts.emplace_back(script);
    return Ok();
  }
  Status unminimize() override {
    calls.push_back("unminimize");
    return Ok();
  }
  Status show() override {
    calls.push_back("show");
    if (fail_show) return Error{"show failed"};
    visible = true;
    return Ok();
  }
  Status hide() override {
    calls.push_back("hide");
    visible = false;
    return Ok();
  }
  Status focus() override {
    calls.push_back("focus");
    return Ok();
  }
  Result<bool> is_visible() override { return visible; }
  Status set_outer_position(int32_t x, int32_t y) override {
    calls.push_back("position");
    position = {x, y};
    return Ok();
  }
  std::vector<std::string> evaluated() {
    std::lock_guard<std::mutex> lock(mutex);
    return scripts;
  }

  WindowSpec spec;
  bool visible = false;
  bool fail_show = false;
  std::optional<std::pair<int32_t, int32_t>> position;
  std::vector<std::string> calls;
  std::mutex mutex;  // guards scripts
  std::vector<std::string> scripts;
};

class FakeTray final : public TrayIcon {
 public:
  Status set_tooltip(const std::string& text) override {
    tooltip = text;
    return Ok();
  }
  Status set_menu(const std::vector<TrayMenuEntry>& list) override {
    if (fail_menu) return Error{"menu failed"};
    entries = list;
    return Ok();
  }
  Status set_image(const TrayImage& picture) override {
    image = picture;
    return Ok();
  }
  TrayIconOptions options;
  std::string tooltip;
  std::vector<TrayMenuEntry> entries;
  std::optional<TrayImage> image;
  bool fail_menu = false;
};

class FakePlatform final : public ShellPlatform {
 public:
  std::shared_ptr<ShellWindow> find_window(const std::string& label) override {
    return fake_window(label);
  }
  std::shared_ptr<FakeWindow> fake_window(const std::string& label) {
    for (auto& w : created) {
      if (w->label() == label) return w;
    }
    return nullptr;
  }
  Result<std::shared_ptr<ShellWindow>> create_window(const WindowSpec& spec) override {
    if (fail_create) return Error{"create failed"};
    auto window = std::make_shared<FakeWindow>(spec);
    created.push_back(window);
    return std::shared_ptr<ShellWindow>(window);
  }
  std::vector<std::shared_ptr<ShellWindow>> windows() override {
    return {created.begin(), created.end()};
  }
  Result<PhysicalPoint> cursor_position() override {
    if (!pointer) return Error{"no pointer"};
    return *pointer;
  }
  Result<std::vector<WorkArea>> monitors() override {
    if (!areas) return Error{"no monitors"};
    return *areas;
  }
  std::shared_ptr<TrayIcon> find_tray(const std::string& id) override {
    return tray && tray->options.id == id ? tray : nullptr;
  }
  Result<std::shared_ptr<TrayIcon>> create_tray(const TrayIconOptions& options) override {
    if (fail_tray) return Error{"tray failed"};
    tray = std::make_shared<FakeTray>();
    tray->options = options;
    return std::shared_ptr<TrayIcon>(tray);
  }
  void post_to_ui(std::function<void()> task) override { posted.push_back(std::move(task)); }
  void spawn_task(std::function<void()> task) override { task(); }
  Status request_exit(std::optional<int> code) override {
    exit_requests.push_back(code);
    if (refuse_exit_requests) return Error{"loop gone"};
    return Ok();
  }
  void exit_process(int code) override { exited_with = code; }

  std::vector<std::shared_ptr<FakeWindow>> created;
  std::optional<PhysicalPoint> pointer;
  std::optional<std::vector<WorkArea>> areas = std::vector<WorkArea>{{0, 25, 1512, 957, 1.0}};
  std::shared_ptr<FakeTray> tray;
  bool fail_create = false;
  bool fail_tray = false;
  bool refuse_exit_requests = false;
  std::vector<std::function<void()>> posted;
  std::vector<std::optional<int>> exit_requests;
  std::optional<int> exited_with;
};

}  // namespace vesperly::test
