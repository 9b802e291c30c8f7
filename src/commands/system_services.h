// What the launch-at-login, Desktop export, System Settings, outside-link and clock-preference
// commands need of the layer above (the shell's macOS tool calls), as an interface set-up fills
// (install_system_services). Without one those commands answer "shell not available: {command}".
// Each method answers the shell's own reply value or error text.
// Thread-safety: the blocking bodies call these from worker threads; implementations must be
// callable from any thread. The slot itself is locked.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "commands/argument_records.h"
#include "platform/app_handle.h"
#include "base/guarded.h"
#include "base/result.h"

namespace vesperly {

class SystemServices {
 public:
  virtual ~SystemServices() = default;

  // Writes or removes the login item; yields the new state.
  virtual Result<bool> set_launch_at_login(bool enabled) = 0;
  // Whether the login item is there.
  virtual Result<bool> get_launch_at_login() = 0;
  // Saves the text in the Desktop folder; yields the written path.
  virtual Result<std::string> save_text_to_desktop(const SaveDesktopTextInput& input) = 0;
  // Checks the target (no tool runs for an unknown one), then opens its settings pane.
  virtual Result<bool> open_system_permission_settings(std::string_view target) = 0;
  // Checks the address (no tool runs for a refused one), then opens it.
  virtual Result<bool> open_external_url(std::string_view url) = 0;
  // "24h", "12h" or "unknown"; never fails.
  virtual std::string detect_hour_format() = 0;
};

struct SystemServicesSlot {
  // Guards the installed services; held only to copy or replace the pointer.
  Guarded<std::shared_ptr<SystemServices>> services{LockRank::kSystemServices};
};

void install_system_services(const AppHandle& app, std::shared_ptr<SystemServices> services);

// The installed services, or "shell not available: {command}".
Result<std::shared_ptr<SystemServices>> system_services(const AppHandle& app,
                                                        std::string_view command);

}  // namespace vesperly
