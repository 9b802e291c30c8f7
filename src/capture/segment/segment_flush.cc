#include "capture/segment/segment_flush.h"

#include <array>
#include <exception>
#include <limits>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json_text.h"
#include "base/local_id.h"
#include "base/strings.h"
#include "base/unicode_lower.h"
#include "capture/core/capture_environment.h"
#include "capture/core/capture_hooks.h"
#include "capture/core/capture_revision.h"
#include "capture/core/meeting_records.h"
#include "capture/segment/native_input.h"
#include "rules/workflow_classification.h"
#include "store/boot_snapshot_cache.h"
#include "store/database.h"
#include "store/write_queue.h"

namespace vesperly {
namespace {

using nlohmann::json;

constexpr std::string_view kFlushLockStep = "flush segment lock";
constexpr int64_t kShortBlockSpanMs = 30'000;
constexpr int64_t kMinuteMs = 60'000;
constexpr uint64_t kInterruptMaxMinutes = 2;

constexpr std::array<std::pair<FlushReason, std::string_view>, 13> kFlushReasons = {{
    {FlushReason::kContextSwitch, "context_switch"},
    {FlushReason::kIdleAway, "idle_away"},
    {FlushReason::kDeepIdle, "deep_idle"},
    {FlushReason::kSleepBreak, "sleep_break"},
    {FlushReason::kStaleRecovery, "stale_recovery"},
    {FlushReason::kLidClosed, "lid_closed"},
    {FlushReason::kDisplaySleep, "display_sleep"},
    {FlushReason::kScreenLocked, "screen_locked"},
    {FlushReason::kExcludedContext, "excluded_context"},
    {FlushReason::kPhantomAlternation, "phantom_alternation"},
    {FlushReason::kAppExit, "app_exit"},
    {FlushReason::kPrivateMode, "private_mode"},
    {FlushReason::kTrackingDisabled, "tracking_disabled"},
}};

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

json optional_value(const std::optional<std::string>& value) {
  return value ? json(*value) : json(nullptr);
}

// The icon the in-memory map holds for an application window; nothing without a name, an
// entry or a usable map.
std::optional<std::string> mapped_app_icon(const OpenSegment& segment) {
  if (!segment.app_name) return std::nullopt;
  auto lookup = capture_hooks().cached_app_icon;
  if (!lookup) return std::nullopt;
  return lookup(*segment.app_name);
}

}  // namespace

std::string_view flush_reason_text(FlushReason reason) {
  for (const auto& [value, text] : kFlushReasons) {
    if (value == reason) return text;
  }
  return {};
}

std::optional<FlushReason> parse_flush_reason(std::string_view text) {
  for (const auto& [value, name] : kFlushReasons) {
    if (name == text) return value;
  }
  return std::nullopt;
}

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

BlockFlushPayload build_block_flush_payload(const OpenSegment& segment, std::string_view reason,
                                            std::string local_block_id, int64_t created_at_ms,
                                            std::optional<std::string> icon_url,
                                            InputCounterSource* input_counters,
                                            const Clock& clock) {
  BlockFlushPayload block;
  block.local_block_id = std::move(local_block_id);
  block.started_at_ms = segment.started_at_ms;
  block.ended_at_ms = block_ended_at_ms(segment.started_at_ms, segment.last_seen_at_ms);
  block.duration_minutes = block_duration_minutes(segment.started_at_ms, segment.last_seen_at_ms);

  const std::optional<std::string> klass =
      derive_segment_class(segment.source_type, segment.app_name, segment.title, segment.domain);
  block.target_category = segment.target_category ? segment.target_category : klass;
  block.local_classification = klass;
  block.icon_url = std::move(icon_url);

  OpenSegment enriched = clone_open_segment(segment);
  enriched.metadata =
      segment.metadata && segment.metadata->is_object() ? *segment.metadata : json::object();
  native_input_summary(enriched, input_counters, clock);
  json metadata = enriched.metadata && enriched.metadata->is_object()
                      ? std::move(*enriched.metadata)
                      : json::object();

  if (segment.title) {
    block.title = segment.title;
  } else if (auto it = metadata.find("contextTitle"); it != metadata.end() && it->is_string()) {
    block.title = it->get<std::string>();
  }
  const bool interrupted = block.duration_minutes <= kInterruptMaxMinutes && block.title &&
                           is_notification_title(*block.title);

  metadata["flushReason"] = std::string(reason);
  metadata["switchCount"] = segment.switch_count;
  metadata["checkpointCount"] = segment.checkpoint_count;
  if (interrupted) metadata["isInterrupt"] = true;
  const auto tags =
      domain_workflow_tags(segment.app_name.value_or(""), segment.domain.value_or(""));
  if (!tags.empty()) {
    json names = json::array();
    for (WorkflowTag tag : tags) names.push_back(std::string(workflow_tag_name(tag)));
    metadata["workflowTags"] = std::move(names);
  }

  if (auto overlay = deserialize_meeting_overlay_info(metadata)) {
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
  block.metadata_json = json_text(metadata);
  return block;
}

Result<std::string> serialize_block_flush_payload(const BlockFlushPayload& b) {
  try {
    const json object = {
        {"localBlockId", b.local_block_id},
        {"startedAtMs", b.started_at_ms},
        {"endedAtMs", b.ended_at_ms},
        {"durationMinutes", b.duration_minutes},
        {"sourceType", b.source_type},
        {"appName", optional_value(b.app_name)},
        {"domain", optional_value(b.domain)},
        {"title", optional_value(b.title)},
        {"iconUrl", optional_value(b.icon_url)},
        {"captureLevel", b.capture_level},
        {"idleSeconds", b.idle_seconds},
        {"switchCount", b.switch_count},
        {"sampleCount", b.sample_count},
        {"targetCategory", optional_value(b.target_category)},
        {"localClassification", optional_value(b.local_classification)},
        {"isPrivate", b.is_private},
        {"createdAtMs", b.created_at_ms},
        {"metadataJson", b.metadata_json},
        {"meetingOverlayJson", optional_value(b.meeting_overlay_json)},
    };
    return json_text(object);
  } catch (const std::exception& e) {
    return Error{fmt::format("serialize block json: {}", e.what())};
  }
}

Status enqueue_segment_flush(const AppHandle& app, const OpenSegment& segment,
                             std::string_view reason, const Clock& clock,
                             InputCounterSource* input_counters) {
  const int64_t now = clock.now_ms();
  std::optional<std::string> icon =
      segment.source_type == "app" ? mapped_app_icon(segment) : segment.icon_url;
  const BlockFlushPayload payload =
      build_block_flush_payload(segment, reason, generate_local_id_at("block", now), now,
                                std::move(icon), input_counters, clock);
  VSP_ASSIGN_OR_RETURN(std::string text, serialize_block_flush_payload(payload));
  // Taken only once the block exists, so a failed build leaves no hole in the sequence.
  (void)next_capture_revision(app);
  enqueue_write_op(app, FlushBlock{std::move(text), std::string(reason), true});
  return Ok();
}

Result<bool> flush_segment_in_slot(const AppHandle& app, const SegmentFlusher& flush) {
  VSP_ASSIGN_OR_RETURN(auto slot, open_segment_slot(app).lock(kFlushLockStep));
  if (!slot->has_value()) return false;
  VSP_RETURN_IF_ERROR(flush(**slot));
  slot->reset();
  mark_boot_snapshot_dirty();
  return true;
}

namespace {

// Only after the slot was released: the refresh takes the writer connection (lock order).
Status refresh_start_up_snapshot(const AppHandle& app, const CaptureEnvironment& env) {
  env.refresh_boot_snapshot(app);
  return Ok();
}

}  // namespace

Status flush_open_segment_for_stop(const AppHandle& app, std::string_view reason) {
  const std::shared_ptr<InputCounterSource> counters = simulated_input_counter_source();
  auto flushed = flush_segment_in_slot(app, [&](const OpenSegment& segment) {
    return enqueue_segment_flush(app, segment, reason, system_clock(), counters.get());
  });
  return flushed.ok() ? Ok() : Status(Error{flushed.error()});
}

Status flush_open_segment(const AppHandle& app, std::string_view reason) {
  auto env = capture_environment(app);
  const Clock& clock = *env->clock;
  VSP_RETURN_IF_ERROR(flush_segment_in_slot(app, [&](const OpenSegment& segment) {
    return enqueue_segment_flush(app, segment, reason, clock, env->input_counters.get());
  }));
  return refresh_start_up_snapshot(app, *env);
}

Result<bool> flush_active_segment(const AppHandle& app, std::string_view reason) {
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
