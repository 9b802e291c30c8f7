#include "app/capture_wiring.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "capture/core/capture_hooks.h"
#include "events/dom_events.h"
#include "views/icon_requests.h"
#include "events/runtime_events.h"

namespace vesperly {

void install_capture_services(const AppHandle& app) {
  const WeakAppHandle weak = app.weak();
  auto publish = [weak](std::string_view source, RuntimeEvent event) {
    if (std::optional<AppHandle> live = weak.lock()) {
      publish_runtime_event(*live, source, std::move(event));
    }
  };
  CaptureHooks hooks;
  hooks.capture_tick_completed = [publish](uint64_t revision, const std::string& app_name,
                                           bool idle) {
    publish("capture", CaptureTickCompleted{revision, app_name, idle});
  };
  hooks.segment_updated = [publish](uint64_t revision, const std::string& signature) {
    publish("capture", SegmentUpdated{revision, signature});
  };
  hooks.meeting_state_changed = [publish](const std::string& state,
                                          const std::optional<std::string>& provider) {
    publish("meeting", MeetingStateChanged{state, provider});
  };
  hooks.cached_app_icon = [weak](const std::string& app_name) -> std::optional<std::string> {
    std::optional<AppHandle> live = weak.lock();
    if (!live) return std::nullopt;
    return icon_requests(*live).cached_url(icon_key(app_name));
  };
  hooks.emit_dom_event = [](const AppHandle& app, std::string_view name,
                            const nlohmann::json& detail) {
    emit_dom_event_with_detail(app, name, detail);
  };
  hooks.request_app_icon = [](const AppHandle& app, std::string_view app_name,
                              std::optional<int32_t> pid) {
    return request_app_icon(app, app_name, pid);
  };
  hooks.favicon_url = [](std::string_view domain) { return favicon_url(domain); };
  install_capture_hooks(app, std::move(hooks));
}

}  // namespace vesperly
