#include "app/system_services_wiring.h"

#include <memory>
#include <optional>
#include <utility>

#include "commands/system_services.h"
#include "shell/desktop_export.h"
#include "shell/launch_at_login.h"
#include "shell/system_settings.h"

namespace vesperly {
namespace {

class ShellSystemServices final : public SystemServices {
 public:
  explicit ShellSystemServices(WeakAppHandle app) : app_(std::move(app)) {}

  Result<bool> set_launch_at_login(bool enabled) override {
    return set_launch_at_login_blocking(enabled);
  }
  Result<bool> get_launch_at_login() override { return get_launch_at_login_blocking(); }
  Result<std::string> save_text_to_desktop(const SaveDesktopTextInput& input) override {
    return vesperly::save_text_to_desktop(input);
  }
  Result<bool> open_system_permission_settings(std::string_view target) override {
    VSP_ASSIGN_OR_RETURN(SettingsRequest request, settings_request_for_target(target));
    // A runtime already gone has no permission cache left to empty.
    std::optional<AppHandle> app = app_.lock();
    return open_system_permission_settings_blocking(app ? *app : AppHandle(), request);
  }
  Result<bool> open_external_url(std::string_view url) override {
    VSP_ASSIGN_OR_RETURN(std::string checked, checked_external_url(url));
    return open_external_url_blocking(checked);
  }
  std::string detect_hour_format() override {
    return std::string(hour_format_text(detect_hour_format_blocking()));
  }

 private:
  // Weak: the runtime holds these services.
  WeakAppHandle app_;
};

}  // namespace

void install_shell_system_services(const AppHandle& app) {
  install_system_services(app, std::make_shared<ShellSystemServices>(app.weak()));
}

}  // namespace vesperly
