#include "capture/segment/live_snapshot.h"

#include <nlohmann/json.hpp>

#include "metadata/metadata_lookups.h"
#include "store/database.h"

namespace vesperly {
namespace {

// A member kept in a form of its own is read the way the metadata value is.
template <typename Lookup>
auto kept_record(const BlockMetadata& metadata, std::string_view name, Lookup lookup) {
  nlohmann::json holder = nlohmann::json::object();
  if (const KeptMember* kept = find_kept_member(metadata, name)) {
    holder[std::string(name)] =
        nlohmann::json::parse(kept->value, nullptr, /*allow_exceptions=*/false);
  }
  return lookup(&holder);
}

}  // namespace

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
  snapshot.foreign_metadata = segment.foreign_metadata;
  snapshot.is_frontmost_window = segment.is_frontmost;
  snapshot.screen_index = segment.screen_index;
  snapshot.screen_name = segment.screen_name;
  if (segment.metadata) {
    const BlockMetadata& metadata = *segment.metadata;
    snapshot.surface_kind = metadata.surface_kind
                                ? metadata.surface_kind
                                : kept_record(metadata, "surfaceKind", lookup_surface_kind);
    if (metadata.resolved_context) {
      snapshot.resolved_context = clone_resolved_context(**metadata.resolved_context);
    } else {
      snapshot.resolved_context = kept_record(metadata, "resolvedContext", lookup_resolved_context);
    }
    snapshot.resolution_meta =
        metadata.resolution_meta ? std::optional<ResolutionMeta>(**metadata.resolution_meta)
                                 : kept_record(metadata, "resolutionMeta", lookup_resolution_meta);
    snapshot.visible_contexts =
        metadata.visible_contexts
            ? std::optional<std::vector<VisibleContextSummary>>(**metadata.visible_contexts)
            : kept_record(metadata, "visibleContexts", lookup_visible_contexts);
    snapshot.meeting_overlay = meeting_overlay_of(metadata);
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
