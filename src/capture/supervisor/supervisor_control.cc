#include "capture/supervisor/supervisor_control.h"

#include <fmt/format.h>

#include "capture/core/capture_debug_log.h"
#include "capture/core/capture_environment.h"
#include "capture/core/probe_faults.h"
#include "capture/supervisor/supervisor_loop.h"
#include "capture/segment/segment_flush.h"
#include "store/database.h"
#include "store/write_queue_stats.h"

namespace vesperly {
namespace {

constexpr std::string_view kLockStep = "capture supervisor lock";

}  // namespace

Result<CaptureSupervisorStatus> read_capture_supervisor_status(const AppHandle& app) {
  CaptureSupervisorStatus status;
  {
    VSP_ASSIGN_OR_RETURN(auto state, capture_supervisor_state(app)->lock(kLockStep));
    status = status_of(*state);
  }
  // Capture that ticks fine but sees nothing, or cannot be stored, is not fine: a probe's or the
  // writer's failure shows here.
  if (!status.last_error) status.last_error = probe_fault(app);
  if (!status.last_error) status.last_error = write_queue_stats_snapshot(app).failing;
  return status;
}

Result<CaptureSupervisorStatus> spawn_capture_supervisor(const AppHandle& app) {
  auto env = capture_environment(app);
  VSP_ASSIGN_OR_RETURN(CaptureSettings settings, env->read_settings(app));
  if (!settings.tracking_enabled) {
    return pause_capture_supervisor(app, CapturePausedReason::TrackingDisabled, std::nullopt);
  }
  if (settings.private_mode) {
    return pause_capture_supervisor(app, CapturePausedReason::PrivateMode, std::nullopt);
  }

  // Two processes capturing into one store would store every block twice.
  VSP_RETURN_IF_ERROR(env->hold_capture_lock(app));

  auto cell = capture_supervisor_state(app);
  uint64_t generation = 0;
  {
    VSP_ASSIGN_OR_RETURN(auto state, cell->lock(kLockStep));
    if (state->running) return status_of(*state);
    state->generation = next_generation(state->generation);
    state->running = true;
    state->paused_reason.reset();
    state->last_error.reset();
    state->stable_ticks = 0;
    state->last_signature.reset();
    state->next_tick_at_ms = env->clock->now_ms();
    generation = state->generation;
  }

  Status started =
      env->start_thread(app, [app, generation] { capture_supervisor_loop(app, generation); });
  if (!started.ok()) {
    // The state already says running; without a thread nothing would ever say otherwise, and the
    // watchdog would take the supervisor for alive until its tick went stale.
    const std::string error = "spawn capture supervisor thread: " + started.error();
    VSP_ASSIGN_OR_RETURN(auto state, cell->lock(kLockStep));
    if (state->generation == generation) {
      state->running = false;
      state->paused_reason = CapturePausedReason::Error;
      state->last_error = error;
      state->next_tick_at_ms.reset();
    }
    return Error{error};
  }

  capture_debug_log(fmt::format("supervisor spawn generation={}", generation));
  return read_capture_supervisor_status(app);
}

Result<CaptureSupervisorStatus> pause_capture_supervisor(
    const AppHandle& app, CapturePausedReason reason, const std::optional<EndedBy>& flush_reason) {
  {
    VSP_ASSIGN_OR_RETURN(auto state, capture_supervisor_state(app)->lock(kLockStep));
    state->generation = next_generation(state->generation);
    state->running = false;
    state->paused_reason = reason;
    state->next_tick_at_ms.reset();
  }
  if (!flush_reason) return read_capture_supervisor_status(app);

  auto env = capture_environment(app);
  VSP_RETURN_IF_ERROR(env->flush_open_segment ? env->flush_open_segment(*flush_reason)
                                              : flush_open_segment_for_stop(app, *flush_reason));
  env->refresh_boot_snapshot(app);
  env->flush_write_queue(app);
  return read_capture_supervisor_status(app);
}

Result<CaptureSupervisorStatus> reconcile_capture_supervisor(
    const AppHandle& app, const std::optional<FlushReason>& flush_reason) {
  VSP_ASSIGN_OR_RETURN(CaptureSettings settings, capture_environment(app)->read_settings(app));
  if (settings.tracking_enabled && !settings.private_mode) return spawn_capture_supervisor(app);
  return pause_capture_supervisor(app,
                                  settings.tracking_enabled ? CapturePausedReason::PrivateMode
                                                            : CapturePausedReason::TrackingDisabled,
                                  flush_reason ? std::optional<EndedBy>(*flush_reason)
                                               : std::nullopt);
}

}  // namespace vesperly
