#include "capture/segment/open_segment.h"

#include <utility>

#include "base/json_text.h"
#include "events/runtime_events.h"
#include "capture/core/capture_revision.h"
#include "rules/workflow_classification.h"
#include "store/write_queue.h"

namespace vesperly {
std::string serialize_open_segment(const OpenSegment& segment) {
  JsonObjectWriter writer;
  writer.add("signature", segment.signature)
      .add("sourceType", segment.source_type)
      .add("appName", segment.app_name)
      .add("domain", segment.domain)
      .add("title", segment.title)
      .add("iconUrl", segment.icon_url)
      .add("captureLevel", segment.capture_level)
      .add("isPrivate", segment.is_private)
      .add("screenIndex", segment.screen_index)
      .add("screenName", segment.screen_name)
      .add("isFrontmost", segment.is_frontmost)
      .add("targetCategory", segment.target_category)
      .add("startedAtMs", segment.started_at_ms)
      .add("lastSeenAtMs", segment.last_seen_at_ms)
      .add("lastCheckpointAtMs", segment.last_checkpoint_at_ms)
      .add("idleSeconds", segment.idle_seconds)
      .add("switchCount", segment.switch_count)
      .add("checkpointCount", segment.checkpoint_count)
      .add_raw("metadata", segment.metadata ? encode_block_metadata(*segment.metadata)
                                            : segment.foreign_metadata.value_or("null"));
  return writer.text();
}

namespace {

// The runtime's open segment, created empty on first use.
struct OpenSegmentState {
  OpenSegmentSlot slot{LockRank::kOpenSegmentSlot};
};

}  // namespace

OpenSegmentSlot& open_segment_slot(const AppHandle& app) {
  return app.managed<OpenSegmentState>()->slot;
}

std::optional<std::string> derive_segment_class(std::string_view source_type,
                                                const std::optional<std::string>& app_name,
                                                const std::optional<std::string>& title,
                                                const std::optional<std::string>& domain) {
  const auto name = [](WorkflowClass c) { return std::string(workflow_class_name(c)); };
  if (source_type == "meeting") return name(WorkflowClass::kWorkflowManagement);
  if (auto by_app = app_workflow_class(app_name.value_or(""))) return name(*by_app);
  if (title && title_has_meeting_words(*title)) return name(WorkflowClass::kWorkflowManagement);
  if (domain) {
    if (auto by_domain = domain_workflow_class(*domain)) return name(*by_domain);
  }
  return std::nullopt;
}

OpenSegment open_segment_from_snapshot(const CaptureSnapshot& snapshot, std::string signature) {
  OpenSegment segment;
  segment.target_category = derive_segment_class(snapshot.source_type, snapshot.app_name,
                                                 snapshot.title, snapshot.domain);
  segment.signature = std::move(signature);
  segment.source_type = snapshot.source_type;
  segment.app_name = snapshot.app_name;
  segment.domain = snapshot.domain;
  segment.title = snapshot.title;
  segment.icon_url = snapshot.icon_url;
  segment.capture_level = snapshot.capture_level;
  segment.is_private = snapshot.is_private;
  segment.screen_index = snapshot.screen_index;
  segment.screen_name = snapshot.screen_name;
  segment.is_frontmost = snapshot.is_frontmost_window;
  segment.started_at_ms = snapshot.timestamp_ms;
  segment.last_seen_at_ms = snapshot.timestamp_ms;
  segment.last_checkpoint_at_ms = snapshot.timestamp_ms;
  segment.idle_seconds = snapshot.idle_seconds;
  segment.metadata = snapshot.metadata;
  segment.foreign_metadata = snapshot.foreign_metadata;
  return segment;
}

void enqueue_save_segment(const AppHandle& app, const OpenSegment& segment) {
  const uint64_t revision = next_capture_revision(app);
  enqueue_write_op(app, SaveSegment{segment, revision});
  publish_runtime_event(app, "capture", SegmentUpdated{revision, segment.signature});
}

Result<bool> checkpoint_active_segment(const AppHandle& app, const Clock& clock) {
  VSP_ASSIGN_OR_RETURN(auto slot, open_segment_slot(app).lock(kCheckpointLockStep));
  if (!slot->has_value()) return false;
  OpenSegment& segment = **slot;
  segment.last_checkpoint_at_ms = clock.now_ms();
  segment.checkpoint_count += 1;
  enqueue_save_segment(app, segment);
  return true;
}

void install_open_segment_part(const AppHandle& app) { app.install_part<OpenSegmentState>(); }

}  // namespace vesperly
