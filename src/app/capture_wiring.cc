#include "app/capture_wiring.h"

#include "capture/core/capture_hooks.h"
#include "views/dom_events.h"
#include "views/icon_requests.h"
#include "views/runtime_events.h"

namespace vesperly {

void install_capture_services(const AppHandle& app) {
  CaptureHooks hooks;
  hooks.capture_tick_completed = [](uint64_t revision, const std::string& app_name, bool idle) {
    publish_runtime_event("capture", CaptureTickCompleted{revision, app_name, idle});
  };
  hooks.segment_updated = [](uint64_t revision, const std::string& signature) {
    publish_runtime_event("capture", SegmentUpdated{revision, signature});
  };
  hooks.meeting_state_changed = [](const std::string& state,
                                   const std::optional<std::string>& provider) {
    publish_runtime_event("meeting", MeetingStateChanged{state, provider});
  };
  hooks.cached_app_icon = [](const std::string& app_name) {
    return icon_requests().cached_url(icon_key(app_name));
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
