#include "capture/supervisor/live_snapshot_event.h"

#include <string>

#include <nlohmann/json.hpp>

#include "base/json_text.h"
#include "capture/core/capture_revision.h"
#include "capture/core/meeting_records.h"
#include "events/dom_events.h"

namespace vesperly {

std::string live_snapshot_detail(const AppHandle& app, const CaptureSnapshot& snapshot) {
  std::string detail = "{\"meetingState\":";
  // The phase's record keeps its own member order; the event sorts it like every other object.
  detail += json_text(nlohmann::json(meeting_phase_json(read_meeting_state(app))));
  detail += ",\"revision\":";
  detail += std::to_string(capture_revision(app));
  detail += ",\"snapshot\":";
  write_capture_snapshot_value(detail, snapshot);
  detail += '}';
  return detail;
}

void emit_live_snapshot(const AppHandle& app, const CaptureSnapshot& snapshot) {
  emit_dom_event_with_detail_text(app, "vesperly:live-snapshot",
                                  live_snapshot_detail(app, snapshot));
}

}  // namespace vesperly
