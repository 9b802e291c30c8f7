#include "capture/tick/capture_tick.h"

#include <algorithm>

#include <fmt/format.h>

#include <limits>
#include <vector>

#include "bridge/extension_drain.h"
#include "bridge/extension_state.h"
#include "capture/core/capture_debug_log.h"
#include "capture/core/probe_faults.h"
#include "capture/core/tick_clocks.h"
#include "capture/core/visible_contexts_cache.h"
#include "capture/meeting/meeting_detection.h"
#include "capture/probes/device_activity.h"
#include "capture/probes/frontmost_app.h"
#include "capture/probes/idle_time.h"
#include "capture/probes/primary_window.h"
#include "capture/segment/device_gaps.h"
#include "capture/segment/open_segment.h"
#include "capture/segment/segment_flush.h"
#include "capture/segment/segment_signature.h"
#include "capture/segment/segment_update.h"
#include "capture/tick/display_signature.h"
#include "capture/tick/idle_placeholder.h"
#include "capture/tick/phantom_alternation.h"
#include "capture/tick/sampling_pass.h"
#include "rules/workflow_classification.h"
#include "platform/command_runner.h"

namespace vesperly {
namespace {

using TickOutcome = std::optional<CaptureSnapshot>;

TickOutcome gated(std::string_view line) {
  capture_debug_log(line);
  return TickOutcome();
}

// Closes the open segment for a break or an inactive device and records the span as a gap.
// A poisoned slot skips both: the tick still gates.
Status close_segment_with_gap(const AppHandle& app, FlushReason reason, GapType gap_type,
                              int64_t gap_end_ms, const Clock& clock) {
  auto slot = open_segment_slot(app).lock(kSegmentLockStep);
  if (!slot.ok() || !**slot) return Ok();
  std::optional<OpenSegment>& open = **slot;
  VSP_RETURN_IF_ERROR(enqueue_segment_flush(app, *open, reason, clock));
  record_device_gap(app, open->last_seen_at_ms, gap_end_ms, gap_type, clock);
  open.reset();
  return Ok();
}

// The gap an inactive device leaves carries the name of the reason that closed the segment.
GapType inactive_device_gap(FlushReason reason) {
  switch (reason) {
    case FlushReason::kDisplaySleep:
      return GapType::kDisplaySleep;
    case FlushReason::kScreenLocked:
      return GapType::kScreenLocked;
    default:
      return GapType::kLidClosed;
  }
}

bool open_segment_is_meeting(const AppHandle& app) {
  auto slot = open_segment_slot(app).lock(kSegmentLockStep);
  if (!slot.ok() || !**slot) return false;
  const OpenSegment& open = ***slot;
  return (open.app_name && is_meeting_app(*open.app_name)) ||
         (open.title && title_has_meeting_words(*open.title));
}

// The deep-idle rule stays, but a machine whose idle time cannot be read stores nothing: the
// supervisor's status says so instead of capture stopping silently.
void report_idle_probe(const AppHandle& app, bool read, const ToolPass& tools) {
  if (read) {
    set_probe_fault(app, std::nullopt);
    return;
  }
  const auto& hung = tools.timed_out_tools();
  const bool timed_out = std::find(hung.begin(), hung.end(), "ioreg") != hung.end();
  set_probe_fault(app, fmt::format("idle time unreadable: ioreg {}; every tick counts as deep idle "
                                   "and nothing is captured",
                                   timed_out ? "did not answer in time" : "gave no idle time"));
}

}  // namespace

CaptureTickResult run_capture_tick(const AppHandle& app) {
  auto env = capture_environment(app);
  ToolPass tools(env->tool_limits);
  const Clock& clock = *env->clock;
  TickClocks& clocks = *app.managed<TickClocks>();
  DeviceActivityCache& devices = *app.managed<DeviceActivityCache>();

  // 1. A sleep or a stall since the previous tick closes the segment at its last sighting.
  const int64_t started_ms = clock.now_ms();
  if (auto broke = clocks.start_tick(started_ms, clock.monotonic_ms())) {
    devices.invalidate();
    VSP_RETURN_IF_ERROR(
        close_segment_with_gap(app, broke->flush_reason, broke->gap_type, started_ms, clock));
    clocks.suppress_after_break(started_ms);
  }

  // 2. The first minute after a break: the machine is still waking up.
  if (clocks.suppressed_at(clock.now_ms())) return gated("tick gated: post-wake suppression");

  // 3. Lid, display and screen lock.
  if (auto activity = devices.current(clock)) {
    if (auto reason = device_inactive_reason(*activity)) {
      capture_debug_log(
          fmt::format("tick gated: device inactive reason={}", flush_reason_text(*reason)));
      VSP_RETURN_IF_ERROR(
          close_segment_with_gap(app, *reason, inactive_device_gap(*reason), clock.now_ms(), clock));
      return TickOutcome();
    }
  }

  // 4. Deep idle. An idle time that cannot be read counts as the longest possible.
  const std::optional<int64_t> idle_reading = read_idle_seconds();
  const int64_t idle = idle_reading.value_or(std::numeric_limits<int64_t>::max());
  report_idle_probe(app, idle_reading.has_value(), tools);
  if (idle > kDeepIdleSeconds) {
    capture_debug_log(fmt::format("tick gated: deep idle idle_secs={}", idle));
    VSP_RETURN_IF_ERROR(flush_open_segment(app, FlushReason::kDeepIdle));
    app.managed<PhantomAlternation>()->reset();
    return TickOutcome();
  }

  // 5. The browser's own blocks go to the store whatever this tick sees.
  drain_extension_blocks(app);

  // 6. Settings. Private mode is not a gate here: the pass records it as a placeholder.
  VSP_ASSIGN_OR_RETURN(CaptureSettings settings, env->read_settings(app));
  if (!settings.tracking_enabled) return gated("tick gated: tracking disabled");

  // 7. Observation: every window while the user is here or in a meeting, else a placeholder.
  VisibleContextsCache& visible = *app.managed<VisibleContextsCache>();
  std::vector<CaptureSnapshot> snapshots;
  if (idle < kActiveBelowIdleSeconds || open_segment_is_meeting(app)) {
    VSP_ASSIGN_OR_RETURN(
        snapshots, collect_window_snapshots(app, settings.capture_level, settings.private_mode,
                                            settings.excluded_apps, settings.excluded_domains,
                                            IdleReading{idle_reading}));
    capture_debug_log(fmt::format("full snapshot pass count={}", snapshots.size()));
    if (snapshots.empty()) return gated("tick result: no snapshots");
    visible.store(VisibleContextsPass{display_layout_signature(app), to_visible_windows(snapshots),
                                      clock.now_ms()});
  } else {
    IdlePlaceholderInputs inputs;
    inputs.timestamp_ms = clock.now_ms();
    inputs.idle_seconds = idle;
    inputs.front_app = frontmost_app();
    inputs.cached_pass = visible.latest();
    inputs.current_display_signature = [&app] { return display_layout_signature(app); };
    snapshots.push_back(build_idle_placeholder(settings, inputs));
  }

  // 8. Meetings, 9. the primary window.
  detect_meeting(app, snapshots, clock.now_ms());
  CaptureSnapshot primary =
      choose_primary_snapshot(snapshots, extension_seen_recently(app, clock)).snapshot;
  write_resolution_records(primary);

  // 10. An excluded primary context is never stored.
  if (primary.excluded) {
    capture_debug_log("tick gated: excluded primary context");
    VSP_RETURN_IF_ERROR(flush_open_segment(app, FlushReason::kExcludedContext));
    return TickOutcome();
  }

  // 11. Phantom alternation, 12. the open segment.
  const std::string signature = segment_signature(primary);
  const int64_t now = clock.now_ms();
  if (app.managed<PhantomAlternation>()->detect(signature, primary.idle_seconds) == true) {
    capture_debug_log("tick gated: phantom alternation");
    VSP_RETURN_IF_ERROR(flush_open_segment(app, FlushReason::kPhantomAlternation));
    return TickOutcome();
  }
  VSP_RETURN_IF_ERROR(update_open_segment(app, primary, signature, now, *env));
  return TickOutcome(std::move(primary));
}

Result<std::string> capture_activity_tick(const AppHandle& app) {
  VSP_ASSIGN_OR_RETURN(TickOutcome snapshot, run_capture_tick(app));
  return serialize_capture_snapshot(snapshot);
}

}  // namespace vesperly
