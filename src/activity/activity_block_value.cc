// The JSON value form of activity blocks, member for member the reply text of
// activity_block_text.cc, for the callers that go on working on the value. Kept apart so the
// text writers compile no JSON library.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "activity/activity_block.h"
#include "metadata/json_members.h"
#include "metadata/resolved_context.h"
#include "metadata/visible_context.h"

namespace vesperly {
namespace {

using nlohmann::json;

json value_or_null(const std::optional<json>& value) { return value ? *value : json(nullptr); }

json block_value(const ActivityBlock& b) {
  json o = json::object();
  o["localBlockId"] = b.local_block_id;
  o["startedAtMs"] = b.started_at_ms;
  o["endedAtMs"] = b.ended_at_ms;
  o["durationMinutes"] = b.duration_minutes;
  o["sourceType"] = b.source_type;
  o["appName"] = text_or_null<json>(b.app_name);
  o["domain"] = text_or_null<json>(b.domain);
  o["title"] = text_or_null<json>(b.title);
  o["iconUrl"] = text_or_null<json>(b.icon_url);
  o["captureLevel"] = b.capture_level;
  o["idleSeconds"] = b.idle_seconds;
  o["switchCount"] = b.switch_count;
  o["sampleCount"] = b.sample_count;
  o["targetCategory"] = text_or_null<json>(b.target_category);
  o["targetProjectId"] = text_or_null<json>(b.target_project_id);
  o["localClassification"] = text_or_null<json>(b.local_classification);
  o["synced"] = b.synced;
  o["isPrivate"] = b.is_private;
  o["metadata"] = value_or_null(block_metadata_value(b));
  o["interactionShape"] = text_or_null<json>(b.interaction_shape);
  o["interactionMode"] = text_or_null<json>(b.interaction_mode);
  o["interactionConfidence"] =
      b.interaction_confidence ? json(*b.interaction_confidence) : json(nullptr);
  o["interactionSource"] = text_or_null<json>(b.interaction_source);
  o["interactionEvidence"] = b.interaction_evidence ? json(**b.interaction_evidence) : json(nullptr);
  o["surfaceKind"] = text_or_null<json>(b.surface_kind);
  o["resolvedContext"] =
      b.resolved_context ? resolved_context_to_json(**b.resolved_context) : json(nullptr);
  o["resolutionMeta"] =
      b.resolution_meta ? resolution_meta_to_json(**b.resolution_meta) : json(nullptr);
  o["visibleContexts"] =
      b.visible_contexts ? visible_contexts_to_json(**b.visible_contexts) : json(nullptr);
  if (b.meeting_overlay_json) o["meetingOverlayJson"] = *b.meeting_overlay_json;
  if (b.workflow_class) o["workflowClass"] = *b.workflow_class;
  return o;
}

}  // namespace

Result<json> activity_blocks_to_json(const std::vector<ActivityBlock>& blocks) {
  json list = json::array();
  for (const ActivityBlock& block : blocks) list.push_back(block_value(block));
  return list;
}

}  // namespace vesperly
