#include "capture/segment/segment_flush.h"

#include <array>
#include <exception>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "base/local_id.h"
#include "base/strings.h"
#include "base/unicode_lower.h"
#include "capture/core/capture_environment.h"
#include "capture/core/capture_icons.h"
#include "capture/core/capture_revision.h"
#include "capture/core/meeting_records.h"
#include "capture/segment/native_input.h"
#include "metadata/block_metadata.h"
#include "rules/workflow_classification.h"
#include "store/block_statements.h"
#include "store/boot_snapshot_cache.h"
#include "store/database.h"
#include "store/write_queue.h"

namespace vesperly {
namespace {

constexpr std::string_view kFlushLockStep = "flush segment lock";
constexpr int64_t kShortBlockSpanMs = 30'000;
constexpr int64_t kMinuteMs = 60'000;
constexpr uint64_t kInterruptMaxMinutes = 2;

constexpr std::array<std::string_view, 8> kNotificationPhrases = {
    "notification",     "meeting starting",       "meeting is starting",
    "update available", "security warning",       "sign in",
    "sign-in",          "authentication required"};

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The difference of two stored times, which may lie anywhere in the signed range.
__int128 span_ms(int64_t started_at_ms, int64_t last_seen_at_ms) {
  return static_cast<__int128>(last_seen_at_ms) - started_at_ms;
}

// The icon the in-memory map holds for an application window; nothing without a name, an
// entry or a usable map.
std::optional<std::string> mapped_app_icon(const AppHandle& app, const OpenSegment& segment) {
  if (!segment.app_name) return std::nullopt;
  std::shared_ptr<CaptureIcons> icons = capture_icons(app);
  if (!icons) return std::nullopt;
  return icons->cached_app_icon(app, *segment.app_name);
}

}  // namespace

int64_t block_ended_at_ms(int64_t started_at_ms, int64_t last_seen_at_ms) {
  if (last_seen_at_ms > started_at_ms) return last_seen_at_ms;
  // A start this close to the top of the range cannot move 30 s on; it stays where it is.
  if (started_at_ms > std::numeric_limits<int64_t>::max() - kShortBlockSpanMs) {
    return std::numeric_limits<int64_t>::max();
  }
  return started_at_ms + kShortBlockSpanMs;
}

uint64_t block_duration_minutes(int64_t started_at_ms, int64_t last_seen_at_ms) {
  const __int128 span = span_ms(started_at_ms, last_seen_at_ms);
  if (span < 1) return 1;
  const __int128 minutes = span / kMinuteMs;
  return minutes < 1 ? 1 : static_cast<uint64_t>(minutes);
}

bool is_notification_title(std::string_view title) {
  const std::string lowered = unicode_lower(title);
  if (lowered.ends_with("reminder") || lowered.ends_with("reminders")) return true;
  size_t end = lowered.size();
  while (end > 0 && is_space(lowered[end - 1])) --end;
  size_t begin = end;
  while (begin > 0 && !is_space(lowered[begin - 1])) --begin;
  if (std::string_view(lowered).substr(begin, end - begin).starts_with("reminder")) return true;
  for (std::string_view phrase : kNotificationPhrases) {
    if (lowered.find(phrase) != std::string::npos) return true;
  }
  return false;
}

FlushBlock build_block_flush(const AppHandle& app, const OpenSegment& segment,
                             const EndedBy& reason, std::string local_block_id,
                             int64_t created_at_ms, std::optional<std::string> icon_url,
                             InputCounterSource* input_counters, const Clock& clock) {
  BlockRow block;
  block.local_block_id = std::move(local_block_id);
  block.started_at_ms = segment.started_at_ms;
  block.ended_at_ms = block_ended_at_ms(segment.started_at_ms, segment.last_seen_at_ms);
  // Whole minutes from a span of at most 2^64 ms stay far inside the signed range.
  block.duration_minutes = static_cast<int64_t>(
      block_duration_minutes(segment.started_at_ms, segment.last_seen_at_ms));

  const std::optional<std::string> klass =
      derive_segment_class(segment.source_type, segment.app_name, segment.title, segment.domain);
  block.target_category = segment.target_category ? segment.target_category : klass;
  block.local_classification = klass;
  block.icon_url = std::move(icon_url);

  // Metadata that is no object starts over.
  OpenSegment enriched = clone_open_segment(segment);
  if (!enriched.metadata) enriched.metadata.emplace();
  enriched.foreign_metadata.reset();
  native_input_summary(app, enriched, input_counters, clock);
  BlockMetadata metadata = std::move(*enriched.metadata);

  if (segment.title) {
    block.title = segment.title;
  } else if (auto title = block_metadata_text(metadata, "contextTitle")) {
    block.title = std::move(title);
  }
  const bool interrupted = static_cast<uint64_t>(block.duration_minutes) <= kInterruptMaxMinutes &&
                           block.title &&
                           is_notification_title(*block.title);

  // A fact the flush writes replaces a member of the same name the segment held in a form of
  // its own.
  FlushFacts& flush = metadata.flush;
  for (std::string_view name : {"flushReason", "switchCount", "checkpointCount"}) {
    erase_kept_member(metadata, name);
  }
  flush.flush_reason = std::string(reason.text());
  flush.switch_count = segment.switch_count;
  flush.checkpoint_count = segment.checkpoint_count;
  if (interrupted) {
    erase_kept_member(metadata, "isInterrupt");
    flush.is_interrupt = true;
  }
  const auto tags =
      domain_workflow_tags(segment.app_name.value_or(""), segment.domain.value_or(""));
  if (!tags.empty()) {
    std::vector<std::string> names;
    names.reserve(tags.size());
    for (WorkflowTag tag : tags) names.emplace_back(workflow_tag_name(tag));
    erase_kept_member(metadata, "workflowTags");
    flush.workflow_tags = std::move(names);
  }

  if (auto overlay = meeting_overlay_of(metadata)) {
    block.meeting_overlay_json = serialize_meeting_overlay_info(*overlay);
  }

  block.source_type = segment.source_type;
  block.app_name = segment.app_name;
  block.domain = segment.domain;
  block.capture_level = segment.capture_level;
  block.idle_seconds = segment.idle_seconds;
  block.switch_count = segment.switch_count;
  block.sample_count = 1;
  block.is_private = segment.is_private;
  block.created_at_ms = created_at_ms;
  // The writer is spared reading the evidence members back out of the text it encodes.
  std::optional<EvidenceDestination> evidence =
      evidence_destination_of_metadata(metadata, block.domain);
  return FlushBlock{std::move(block), reason, true, std::move(evidence), std::move(metadata)};
}

Status enqueue_segment_flush(const AppHandle& app, const OpenSegment& segment, const EndedBy& reason,
                             const Clock& clock, InputCounterSource* input_counters) {
  const int64_t now = clock.now_ms();
  std::optional<std::string> icon =
      segment.source_type == "app" ? mapped_app_icon(app, segment) : segment.icon_url;
  FlushBlock flush = build_block_flush(app, segment, reason, generate_local_id_at("block", now),
                                       now, std::move(icon), input_counters, clock);
  (void)next_capture_revision(app);
  enqueue_write_op(app, std::move(flush));
  return Ok();
}

Result<bool> flush_segment_in_slot(const AppHandle& app, const SegmentFlusher& flush) {
  VSP_ASSIGN_OR_RETURN(auto slot, open_segment_slot(app).lock(kFlushLockStep));
  if (!slot->has_value()) return false;
  VSP_RETURN_IF_ERROR(flush(**slot));
  slot->reset();
  mark_boot_snapshot_dirty(app);
  return true;
}

namespace {

// Only after the slot was released: the refresh takes the writer connection (lock order).
Status refresh_start_up_snapshot(const AppHandle& app, const CaptureEnvironment& env) {
  env.refresh_boot_snapshot(app);
  return Ok();
}

}  // namespace

Status flush_open_segment_for_stop(const AppHandle& app, const EndedBy& reason) {
  const std::shared_ptr<InputCounterSource> counters = desktop_sources(app).input_counters;
  auto flushed = flush_segment_in_slot(app, [&](const OpenSegment& segment) {
    return enqueue_segment_flush(app, segment, reason, system_clock(), counters.get());
  });
  return flushed.ok() ? Ok() : Status(Error{flushed.error()});
}

Status flush_open_segment(const AppHandle& app, const EndedBy& reason) {
  auto env = capture_environment(app);
  const Clock& clock = *env->clock;
  VSP_RETURN_IF_ERROR(flush_segment_in_slot(app, [&](const OpenSegment& segment) {
    return enqueue_segment_flush(app, segment, reason, clock, env->input_counters.get());
  }));
  return refresh_start_up_snapshot(app, *env);
}

Result<bool> flush_active_segment(const AppHandle& app, const EndedBy& reason) {
  auto env = capture_environment(app);
  const Clock& clock = *env->clock;
  VSP_ASSIGN_OR_RETURN(bool flushed, flush_segment_in_slot(app, [&](const OpenSegment& segment) {
                         return enqueue_segment_flush(app, segment, reason, clock,
                                                      env->input_counters.get());
                       }));
  if (!flushed) return false;
  VSP_RETURN_IF_ERROR(refresh_start_up_snapshot(app, *env));
  return true;
}

}  // namespace vesperly
