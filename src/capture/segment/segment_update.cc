#include "capture/segment/segment_update.h"

#include <optional>

#include "capture/segment/device_gaps.h"
#include "capture/segment/native_input.h"
#include "capture/segment/segment_flush.h"
#include "store/boot_snapshot_cache.h"
#include "store/write_queue.h"

namespace vesperly {
namespace {

void extend(const AppHandle& app, OpenSegment& segment, const CaptureSnapshot& snapshot,
            int64_t now, const CaptureEnvironment& env) {
  segment.last_seen_at_ms = now;
  segment.idle_seconds = snapshot.idle_seconds;
  if (snapshot.icon_url) segment.icon_url = snapshot.icon_url;
  if (snapshot.title) segment.title = snapshot.title;
  if (snapshot.metadata) {
    // The newest snapshot brings no interaction totals; without the ones gathered so far the
    // block would count only the input of its last tick.
    std::optional<BlockMetadata> next = snapshot.metadata;
    carry_interaction_summary(segment.metadata, next);
    segment.metadata = std::move(next);
    segment.foreign_metadata.reset();
  }
  native_input_summary(app, segment, env.input_counters.get(), *env.clock);
}

// Saves the whole segment when a checkpoint is due; between checkpoints only its last-seen time
// is stored, so a killed process loses at most the tick in flight.
void checkpoint_when_due(const AppHandle& app, OpenSegment& segment, int64_t now) {
  const int64_t interval = segment.idle_seconds > kQuietIdleSeconds || segment.is_private
                               ? kQuietCheckpointEveryMs
                               : kCheckpointEveryMs;
  if (now - segment.last_checkpoint_at_ms < interval) {
    enqueue_write_op(app, StampSegmentSeen{segment.signature, segment.started_at_ms,
                                           segment.last_seen_at_ms});
    return;
  }
  segment.last_checkpoint_at_ms = now;
  ++segment.checkpoint_count;
  enqueue_save_segment(app, segment);
}

}  // namespace

Status update_open_segment(const AppHandle& app, const CaptureSnapshot& snapshot,
                           const std::string& signature, int64_t now,
                           const CaptureEnvironment& env) {
  const Clock& clock = *env.clock;
  auto summarize = [&app, &env](OpenSegment& segment) {
    native_input_summary(app, segment, env.input_counters.get(), *env.clock);
  };
  bool started = false;
  {
    auto slot = open_segment_slot(app).lock(kSegmentLockStep);
    if (!slot.ok()) return Error{slot.error()};
    std::optional<OpenSegment>& open = **slot;

    if (!open) {
      open = open_segment_from_snapshot(snapshot, signature);
      summarize(*open);
      enqueue_save_segment(app, *open);
      started = true;
    } else if (open->signature != signature) {
      OpenSegment previous = std::move(*open);
      open.reset();
      OpenSegment next = open_segment_from_snapshot(snapshot, signature);
      // A resumed segment's span ends at the last stamp its process stored, not where it was
      // last seen: it keeps its own start whatever that span.
      if (!previous.resumed_after_restart &&
          previous.last_seen_at_ms - previous.started_at_ms < kFlickerSpanMs) {
        // A window seen only in passing is folded into what follows instead of becoming a
        // block of its own.
        next.started_at_ms = previous.started_at_ms;
        next.switch_count = previous.switch_count + 1;
      } else {
        summarize(previous);
        Status flushed = enqueue_segment_flush(app, previous, FlushReason::kContextSwitch, clock);
        if (!flushed.ok()) return flushed;
      }
      summarize(next);
      open = std::move(next);
      enqueue_save_segment(app, *open);
      started = true;
    } else if (snapshot.idle_seconds > kIdleAwaySeconds) {
      summarize(*open);
      Status flushed = enqueue_segment_flush(app, *open, FlushReason::kIdleAway, clock);
      if (!flushed.ok()) return flushed;
      record_device_gap(app, open->last_seen_at_ms, now, GapType::kIdleLong, clock);
      open.reset();
    } else {
      extend(app, *open, snapshot, now, env);
      checkpoint_when_due(app, *open, now);
    }
  }
  if (started) mark_boot_snapshot_dirty(app);
  return Ok();
}

}  // namespace vesperly
