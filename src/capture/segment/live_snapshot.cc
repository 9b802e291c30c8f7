#include "capture/segment/live_snapshot.h"

#include "metadata/metadata_lookups.h"
#include "store/database.h"

namespace vesperly {

CaptureSnapshot live_snapshot_from_segment(const OpenSegment& segment) {
  CaptureSnapshot snapshot;
  snapshot.timestamp_ms = segment.last_seen_at_ms;
  snapshot.source_type = segment.source_type;
  snapshot.app_name = segment.app_name;
  snapshot.domain = segment.domain;
  snapshot.title = segment.title;
  snapshot.icon_url = segment.icon_url;
  snapshot.capture_level = segment.capture_level;
  snapshot.idle_seconds = segment.idle_seconds;
  snapshot.is_private = segment.is_private;
  snapshot.excluded = false;
  snapshot.metadata = segment.metadata;
  snapshot.is_frontmost_window = segment.is_frontmost;
  snapshot.screen_index = segment.screen_index;
  snapshot.screen_name = segment.screen_name;
  if (segment.metadata) {
    const nlohmann::json* metadata = &*segment.metadata;
    snapshot.surface_kind = lookup_surface_kind(metadata);
    snapshot.resolved_context = lookup_resolved_context(metadata);
    snapshot.resolution_meta = lookup_resolution_meta(metadata);
    snapshot.visible_contexts = lookup_visible_contexts(metadata);
    snapshot.meeting_overlay = deserialize_meeting_overlay_info(*metadata);
  }
  return snapshot;
}

std::optional<CaptureSnapshot> build_live_snapshot(const AppHandle& app) {
  auto slot = open_segment_slot(app).lock("build_live_snapshot");
  if (!slot.ok() || !**slot) return std::nullopt;
  return live_snapshot_from_segment(***slot);
}

Result<std::optional<CaptureSnapshot>> refresh_live_snapshot(const AppHandle& app) {
  VSP_RETURN_IF_ERROR(ensure_db_connections(app));
  return build_live_snapshot(app);
}

}  // namespace vesperly
