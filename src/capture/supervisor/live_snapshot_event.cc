#include "capture/supervisor/live_snapshot_event.h"

#include <nlohmann/json.hpp>

#include "capture/core/capture_revision.h"
#include "capture/core/meeting_records.h"
#include "events/dom_events.h"

namespace vesperly {

nlohmann::json live_snapshot_detail(const AppHandle& app, const CaptureSnapshot& snapshot) {
  nlohmann::json detail = nlohmann::json::object();
  detail["snapshot"] = capture_snapshot_value(snapshot);
  detail["revision"] = capture_revision(app);
  detail["meetingState"] = nlohmann::json(meeting_phase_json(read_meeting_state(app)));
  return detail;
}

void emit_live_snapshot(const AppHandle& app, const CaptureSnapshot& snapshot) {
  emit_dom_event_with_detail(app, "vesperly:live-snapshot", live_snapshot_detail(app, snapshot));
}

}  // namespace vesperly
