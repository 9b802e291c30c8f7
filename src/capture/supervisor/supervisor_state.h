// The capture supervisor's record: CaptureSupervisorState (the managed state every control
// operation and the supervisor thread share, behind the capture supervisor lock), the copy
// handed to callers (CaptureSupervisorStatus) with its two JSON forms, and CapturePausedReason.
// Thread-safety: the record itself is plain data; the process's instance sits in a Guarded and
// is reached through capture_supervisor_state(app).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/guarded.h"
#include "platform/app_handle.h"

namespace vesperly {

enum class CapturePausedReason { PrivateMode, TrackingDisabled, Stopped, Error };

// "private_mode", "tracking_disabled", "stopped", "error".
std::string_view capture_paused_reason_text(CapturePausedReason reason);
std::optional<CapturePausedReason> capture_paused_reason_from_text(std::string_view text);
// The log form of an optional reason: None, or Some(PrivateMode) and so on.
std::string capture_paused_reason_debug(const std::optional<CapturePausedReason>& reason);

struct CaptureSupervisorState {
  std::optional<int64_t> last_tick_at_ms;
  std::optional<int64_t> next_tick_at_ms;
  std::optional<std::string> last_signature;
  std::optional<std::string> last_error;
  // Raised by every start and every stop; tells the current supervisor thread from older ones.
  uint64_t generation = 0;
  uint64_t stable_ticks = 0;
  bool running = false;
  std::optional<CapturePausedReason> paused_reason;
};

// The state without its generation, as callers see it.
struct CaptureSupervisorStatus {
  bool running = false;
  std::optional<CapturePausedReason> paused_reason;
  std::optional<int64_t> last_tick_at_ms;
  std::optional<int64_t> next_tick_at_ms;
  uint64_t stable_ticks = 0;
  std::optional<std::string> last_signature;
  std::optional<std::string> last_error;

  bool operator==(const CaptureSupervisorStatus&) const = default;
};

CaptureSupervisorStatus status_of(const CaptureSupervisorState& state);

// generation + 1, staying at the largest value instead of wrapping.
uint64_t next_generation(uint64_t generation);

// The reply form: {"running","pausedReason","lastTickAtMs","nextTickAtMs","stableTicks",
// "lastSignature","lastError"} in this order, absent values as null.
std::string serialize_capture_supervisor_status(const CaptureSupervisorStatus& status);

// The same members in ascending name order: the detail text of "vesperly:supervisor-status".
std::string capture_supervisor_status_event_text(const CaptureSupervisorStatus& status);

// The managed supervisor state. Lock order: the capture supervisor lock comes before the
// RuntimeState mutex and the write queue's sender, and is never held while a thread is started,
// a tick runs, the open segment is locked or the database is touched.
using CaptureSupervisorCell = Guarded<CaptureSupervisorState>;
std::shared_ptr<CaptureSupervisorCell> capture_supervisor_state(const AppHandle& app);

}  // namespace vesperly
