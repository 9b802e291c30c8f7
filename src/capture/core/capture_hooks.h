// What the capture side needs from the layers above it: announcing finished ticks, segment saves
// and meeting phase changes on the event bus, dispatching DOM events into the windows, reading
// the icon map and asking for application icons and favicons. Set-up installs them once per
// runtime; until then nothing is published or dispatched (there is no listener yet) and no icon
// is known. Thread-safety: install and copy from any thread; callers take a copy for each use.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/app_handle.h"

namespace vesperly {

struct CaptureHooks {
  // `capture_tick_completed` with the source "capture".
  std::function<void(uint64_t revision, const std::string& app_name, bool idle)>
      capture_tick_completed;
  // `segment_updated` with the source "capture".
  std::function<void(uint64_t revision, const std::string& signature)> segment_updated;
  // `meeting_state_changed` with the source "meeting"; no provider for "inactive".
  std::function<void(const std::string& state, const std::optional<std::string>& provider)>
      meeting_state_changed;
  // The icon URL the in-memory icon map holds for an application, without requesting one.
  std::function<std::optional<std::string>(const std::string& app_name)> cached_app_icon;
  // A named DOM event with a JSON detail into every window.
  std::function<void(const AppHandle& app, std::string_view name, const nlohmann::json& detail)>
      emit_dom_event;
  // The application's cached icon address, asking the icon worker for it when there is none.
  std::function<std::optional<std::string>(const AppHandle& app, std::string_view app_name,
                                           std::optional<int32_t> pid)>
      request_app_icon;
  // The favicon service's address for a web domain.
  std::function<std::optional<std::string>(std::string_view domain)> favicon_url;
};

// Installs the hooks of `app`'s runtime, replacing those installed before.
void install_capture_hooks(const AppHandle& app, CaptureHooks hooks);

// A copy of the hooks installed on `app`'s runtime; members not installed are empty.
CaptureHooks capture_hooks(const AppHandle& app);

}  // namespace vesperly
