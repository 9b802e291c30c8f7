// Where capture's icons come from: the icon an application has in the icon map, a window's icon
// (asking the icon worker for one when none is cached) and a web page's favicon. The set-up
// installs the runtime's own icon requests; a runtime no set-up assembled knows no icon, and a
// test installs a source of its own.
// Thread-safety: a source is called from any thread (the supervisor, the stop's flush) and
// guards its own state; install before the capture threads start.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app_handle.h"

namespace vesperly {

class CaptureIcons {
 public:
  virtual ~CaptureIcons() = default;
  // The icon the in-memory icon map holds for an application, without requesting one.
  virtual std::optional<std::string> cached_app_icon(const AppHandle& app,
                                                     const std::string& app_name) = 0;
  // The application's cached icon address, after asking for one when there is none.
  virtual std::optional<std::string> request_app_icon(const AppHandle& app,
                                                      std::string_view app_name,
                                                      std::optional<int32_t> pid) = 0;
  // The favicon service's address for a web domain.
  virtual std::optional<std::string> favicon_url(std::string_view domain) = 0;
};

// The runtime's own: the icon requests of the store (store/icon_requests.h).
std::shared_ptr<CaptureIcons> runtime_capture_icons();

// Installs the source of `app`'s runtime, replacing the one installed before.
void install_capture_icons(const AppHandle& app, std::shared_ptr<CaptureIcons> icons);

// The set-up's part: the runtime's own source, unless a test installed one first.
void install_capture_icons_part(const AppHandle& app);

// The installed source, or null when none is (no icon is known then).
std::shared_ptr<CaptureIcons> capture_icons(const AppHandle& app);

}  // namespace vesperly
