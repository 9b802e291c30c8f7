#include "activity/live_block.h"

#include <algorithm>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "activity/saturating_math.h"
#include "base/stable_hash.h"
#include "capture/core/meeting_records.h"
#include "rules/workflow_classification.h"

namespace vesperly {
namespace {

// A segment that has just begun is shown as half a minute long, so it has a visible extent.
constexpr int64_t kMinimumLiveSpanMs = 30'000;
constexpr int64_t kMsPerMinute = 60'000;

std::optional<std::string_view> view(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

}  // namespace

ActivityBlock live_block_from_segment(OpenSegment segment) {
  ActivityBlock block;
  block.local_block_id =
      "open_" + stable_hash_hex(fmt::format("{}::{}", segment.signature, segment.started_at_ms));
  block.started_at_ms = segment.started_at_ms;
  block.ended_at_ms =
      std::max(segment.last_seen_at_ms, saturating_add(segment.started_at_ms, kMinimumLiveSpanMs));
  // Whole minutes rounded up: a live block is still growing, so a begun minute counts.
  const int64_t span = saturating_sub(block.ended_at_ms, block.started_at_ms);
  block.duration_minutes =
      std::max<int64_t>(1, saturating_add(span, kMsPerMinute - 1) / kMsPerMinute);

  block.workflow_class = std::string(workflow_class_name(
      compute_local_classification(view(segment.app_name), view(segment.domain),
                                   segment.source_type, std::nullopt, segment.is_private)));
  if (segment.metadata) {
    if (auto overlay = meeting_overlay_of(*segment.metadata)) {
      block.meeting_overlay_json = serialize_meeting_overlay_info(*overlay);
    }
    set_kept_member(*segment.metadata, "isOpenSegment", "true");
  }

  block.source_type = std::move(segment.source_type);
  block.app_name = std::move(segment.app_name);
  block.domain = std::move(segment.domain);
  block.title = std::move(segment.title);
  block.icon_url = std::move(segment.icon_url);
  block.capture_level = std::move(segment.capture_level);
  block.idle_seconds = segment.idle_seconds;
  block.switch_count = segment.switch_count;
  block.sample_count = saturating_add(segment.checkpoint_count, 1);
  block.target_category = segment.target_category;
  block.local_classification = std::move(segment.target_category);
  block.synced = false;
  block.is_private = segment.is_private;
  if (segment.metadata) {
    block.metadata_json = encode_block_metadata(*segment.metadata);
  } else if (segment.foreign_metadata) {
    block.metadata_json = std::move(segment.foreign_metadata);
  }
  lift_metadata_members(block);
  return block;
}

std::optional<ActivityBlock> open_segment_live_block(const AppHandle& app,
                                                     const ExclusionLists& lists) {
  std::optional<OpenSegment> copy;
  {
    auto slot = open_segment_slot(app).lock("open_segment_live_block");
    if (!slot.ok() || !**slot) return std::nullopt;
    copy = clone_open_segment(***slot);
  }
  ActivityBlock block = live_block_from_segment(std::move(*copy));
  if (is_block_excluded(block, lists)) return std::nullopt;
  return block;
}

}  // namespace vesperly
