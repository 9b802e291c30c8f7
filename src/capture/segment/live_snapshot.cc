#include "capture/segment/live_snapshot.h"

#include <type_traits>

#include "metadata/block_metadata.h"
#include "store/database.h"

namespace vesperly {
namespace {

// A record held typed, else kept as the text it came with and read as a row reader reads it.
template <typename Record>
std::optional<Record> record_of(const std::optional<Shared<Record>>& typed,
                                const BlockMetadata& metadata, std::string_view name,
                                std::optional<Shared<Record>> (*read_member)(std::string_view)) {
  std::optional<Shared<Record>> record = typed;
  if (!record) {
    if (const KeptMember* kept = find_kept_member(metadata, name)) {
      record = read_member(kept->value);
    }
  }
  if (!record) return std::nullopt;
  if constexpr (std::is_same_v<Record, ResolvedContext>) {
    return clone_resolved_context(**record);
  } else {
    return **record;
  }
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
    snapshot.surface_kind = block_metadata_text(metadata, "surfaceKind");
    snapshot.resolved_context = record_of(metadata.resolved_context, metadata, "resolvedContext",
                                          read_resolved_context_member);
    snapshot.resolution_meta = record_of(metadata.resolution_meta, metadata, "resolutionMeta",
                                         read_resolution_meta_member);
    snapshot.visible_contexts = record_of(metadata.visible_contexts, metadata,
                                          "visibleContexts", read_visible_contexts_member);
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
