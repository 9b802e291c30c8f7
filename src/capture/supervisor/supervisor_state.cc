#include "capture/supervisor/supervisor_state.h"

#include <limits>

#include "base/json_text.h"

namespace vesperly {
namespace {

std::optional<std::string> paused_reason_member(const CaptureSupervisorStatus& status) {
  if (!status.paused_reason) return std::nullopt;
  return std::string(capture_paused_reason_text(*status.paused_reason));
}

}  // namespace

std::string_view capture_paused_reason_text(CapturePausedReason reason) {
  switch (reason) {
    case CapturePausedReason::PrivateMode:
      return "private_mode";
    case CapturePausedReason::TrackingDisabled:
      return "tracking_disabled";
    case CapturePausedReason::Stopped:
      return "stopped";
    case CapturePausedReason::Error:
      return "error";
  }
  return "stopped";
}

std::optional<CapturePausedReason> capture_paused_reason_from_text(std::string_view text) {
  for (CapturePausedReason reason :
       {CapturePausedReason::PrivateMode, CapturePausedReason::TrackingDisabled,
        CapturePausedReason::Stopped, CapturePausedReason::Error}) {
    if (capture_paused_reason_text(reason) == text) return reason;
  }
  return std::nullopt;
}

std::string capture_paused_reason_debug(const std::optional<CapturePausedReason>& reason) {
  if (!reason) return "None";
  switch (*reason) {
    case CapturePausedReason::PrivateMode:
      return "Some(PrivateMode)";
    case CapturePausedReason::TrackingDisabled:
      return "Some(TrackingDisabled)";
    case CapturePausedReason::Stopped:
      return "Some(Stopped)";
    case CapturePausedReason::Error:
      return "Some(Error)";
  }
  return "None";
}

CaptureSupervisorStatus status_of(const CaptureSupervisorState& state) {
  CaptureSupervisorStatus status;
  status.running = state.running;
  status.paused_reason = state.paused_reason;
  status.last_tick_at_ms = state.last_tick_at_ms;
  status.next_tick_at_ms = state.next_tick_at_ms;
  status.stable_ticks = state.stable_ticks;
  status.last_signature = state.last_signature;
  status.last_error = state.last_error;
  return status;
}

uint64_t next_generation(uint64_t generation) {
  return generation == std::numeric_limits<uint64_t>::max() ? generation : generation + 1;
}

std::string serialize_capture_supervisor_status(const CaptureSupervisorStatus& status) {
  return JsonObjectWriter()
      .add("running", status.running)
      .add("pausedReason", paused_reason_member(status))
      .add("lastTickAtMs", status.last_tick_at_ms)
      .add("nextTickAtMs", status.next_tick_at_ms)
      .add("stableTicks", status.stable_ticks)
      .add("lastSignature", status.last_signature)
      .add("lastError", status.last_error)
      .text();
}

std::string capture_supervisor_status_event_text(const CaptureSupervisorStatus& status) {
  return JsonObjectWriter()
      .add("lastError", status.last_error)
      .add("lastSignature", status.last_signature)
      .add("lastTickAtMs", status.last_tick_at_ms)
      .add("nextTickAtMs", status.next_tick_at_ms)
      .add("pausedReason", paused_reason_member(status))
      .add("running", status.running)
      .add("stableTicks", status.stable_ticks)
      .text();
}

std::shared_ptr<CaptureSupervisorCell> capture_supervisor_state(const AppHandle& app) {
  if (auto cell = app.find<CaptureSupervisorCell>()) return cell;
  // The shell registers the cell first; a handle without the shell (tests, the console) gets one
  // on first use.
  app.manage_once(std::make_shared<CaptureSupervisorCell>(LockRank::kCaptureSupervisor));
  return app.find<CaptureSupervisorCell>();
}

}  // namespace vesperly
