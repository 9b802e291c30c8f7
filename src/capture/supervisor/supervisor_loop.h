// The supervisor thread's body: tick after tick it runs the capture tick, records the outcome in
// the supervisor state, keeps the runtime health, tells the interface what it saw and sleeps for
// an adaptive delay. It ends itself at the top of a cycle (or right after a tick) once the state
// is no longer running with its generation, or when the state's lock is poisoned.
// Thread-safety: runs on its own thread; shares only the guarded state, atomics and the write
// queue. The state lock is never held during the tick, the sleep or the events.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/app_handle.h"

namespace vesperly {

void capture_supervisor_loop(AppHandle app, uint64_t my_generation);

// The throttle of the lastCaptureTickAtMs setting: sent at the first tick of the process and
// then at most once per 30 s. Returns whether it was sent.
bool send_tick_setting(const AppHandle& app, int64_t now_ms);

// The set-up's part of this unit in the runtime of `app`: the time of the last tick setting
// written.
void install_supervisor_loop_part(const AppHandle& app);

}  // namespace vesperly
