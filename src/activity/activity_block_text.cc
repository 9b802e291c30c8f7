// The reply text of activity blocks: the compact text a listing writes, a block at a time or a
// list at once. Apart from the row reading and from the JSON value (activity_block_value.cc), so
// this unit compiles neither the record readers nor the JSON library.
#include "activity/activity_block.h"

#include <string_view>

#include "base/json_text.h"
#include "metadata/resolved_context.h"
#include "metadata/visible_context.h"

namespace vesperly {
namespace {

std::string block_text(const ActivityBlock& b) {
  std::string context = "null", meta = "null", visible = "null";
  if (b.resolved_context) {
    context.clear();
    write_resolved_context(**b.resolved_context, context);
  }
  if (b.resolution_meta) {
    meta.clear();
    write_resolution_meta(**b.resolution_meta, meta);
  }
  if (b.visible_contexts) {
    visible.clear();
    write_visible_contexts(**b.visible_contexts, visible);
  }
  JsonObjectWriter writer;
  writer.add("localBlockId", b.local_block_id)
      .add("startedAtMs", b.started_at_ms)
      .add("endedAtMs", b.ended_at_ms)
      .add("durationMinutes", b.duration_minutes)
      .add("sourceType", b.source_type)
      .add("appName", b.app_name)
      .add("domain", b.domain)
      .add("title", b.title)
      .add("iconUrl", b.icon_url)
      .add("captureLevel", b.capture_level)
      .add("idleSeconds", b.idle_seconds)
      .add("switchCount", b.switch_count)
      .add("sampleCount", b.sample_count)
      .add("targetCategory", b.target_category)
      .add("targetProjectId", b.target_project_id)
      .add("localClassification", b.local_classification)
      .add("synced", b.synced)
      .add("isPrivate", b.is_private)
      .add_raw("metadata", b.metadata_json ? std::string_view(*b.metadata_json) : "null")
      .add("interactionShape", b.interaction_shape)
      .add("interactionMode", b.interaction_mode)
      .add_number("interactionConfidence", b.interaction_confidence)
      .add("interactionSource", b.interaction_source)
      .add_raw("interactionEvidence",
               b.interaction_evidence ? json_text(**b.interaction_evidence) : "null")
      .add("surfaceKind", b.surface_kind)
      .add_raw("resolvedContext", context)
      .add_raw("resolutionMeta", meta)
      .add_raw("visibleContexts", visible);
  if (b.meeting_overlay_json) writer.add("meetingOverlayJson", *b.meeting_overlay_json);
  if (b.workflow_class) writer.add("workflowClass", *b.workflow_class);
  return writer.text();
}

}  // namespace

void serialize_activity_block(const std::vector<ActivityBlock>& blocks, std::string& out) {
  out += '[';
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (i > 0) out += ',';
    out += block_text(blocks[i]);
  }
  out += ']';
}

bool ActivityBlockListText::add(const ActivityBlock& block) {
  std::string text = block_text(block);
  if (out_.size() == before_) {
    // Sized for a few blocks like the first, then four times over whenever full: a day's reply
    // runs to megabytes, and a text grown by doubling is copied again at every step, each time
    // into memory no page of which has been touched yet.
    out_.reserve(before_ + kFirstBlocks * (text.size() + 1) + 2);
    out_ += '[';
  } else {
    out_ += ',';
  }
  if (out_.capacity() - out_.size() < text.size() + 1) out_.reserve(out_.capacity() * 4);
  out_ += text;
  return true;
}

std::string ActivityBlockListText::finish() && {
  if (out_.size() == before_) out_ += '[';
  out_ += ']';
  return std::move(out_);
}

std::string serialize_activity_block(const std::vector<ActivityBlock>& blocks) {
  std::string out;
  serialize_activity_block(blocks, out);
  return out;
}

}  // namespace vesperly
