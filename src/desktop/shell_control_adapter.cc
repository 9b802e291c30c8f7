#include "desktop/shell_control_adapter.h"

#include <string>

#include "shell/main_window_routes.h"
#include "shell/shell_context.h"
#include "shell/tray.h"
#include "shell/windows.h"

namespace vesperly {
namespace {

class DesktopShellControl final : public ShellControl {
 public:
  explicit DesktopShellControl(AppHandle app) : app_(std::move(app)) {}

  Status show_main_window() override { return vesperly::show_main_window(app_); }

  Status show_agent_status_window() override { return vesperly::show_agent_status_window(app_); }

  Status hide_window(std::string_view label) override {
    auto platform = shell_platform(app_);
    if (!platform) return Error{"the shell has no platform"};
    auto window = platform->find_window(std::string(label));
    if (!window) return Error{"window not found: " + std::string(label)};
    return window->hide();
  }

  Status navigate_main_window(std::string_view route) override {
    return open_main_window_route(app_, std::string(route));
  }

  Status set_tray_state(const TrayStateInput& state) override {
    return set_tray_state_command(
        app_, TrayState{state.visual_state, state.summary, state.toggle_tracking_label});
  }

 private:
  AppHandle app_;
};

}  // namespace

std::shared_ptr<ShellControl> make_shell_control(const AppHandle& app) {
  return std::make_shared<DesktopShellControl>(app);
}

}  // namespace vesperly
