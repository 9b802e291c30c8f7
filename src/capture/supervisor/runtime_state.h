// The program's health as the capture side decides it (RuntimeState, behind its own mutex) and
// the two supervisor values of the runtime read without any lock: whether a supervisor thread is
// alive, and when the supervisor last finished a tick.
// Thread-safety: every function is safe from any thread. The RuntimeState mutex is taken after
// the capture supervisor lock when both are held, never before it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/app_handle.h"

namespace vesperly {

enum class RuntimeState { Starting, Healthy, Degraded, AttentionNeeded, ShuttingDown };

// "starting", "healthy", "degraded", "attention_needed", "shutting_down".
std::string_view runtime_state_text(RuntimeState state);
std::optional<RuntimeState> runtime_state_from_text(std::string_view text);

// Starting when the mutex is poisoned.
RuntimeState get_runtime_state(const AppHandle& app);
// Leaves the value unchanged when the mutex is poisoned.
void set_runtime_state(const AppHandle& app, RuntimeState state);

// Recomputes RuntimeState at wall-clock time `now_ms`: ShuttingDown is never left; no live
// supervisor thread is AttentionNeeded; no tick yet, or a tick less than 90,001 ms ago, is
// Healthy; an older tick is Degraded.
void refresh_runtime_state(const AppHandle& app, int64_t now_ms);

// Whether a supervisor thread is alive. The flag remembers which generation set it, so that an
// outdated thread that ends after a newer one started cannot clear the newer thread's flag.
bool supervisor_alive(const AppHandle& app);
void mark_supervisor_alive(const AppHandle& app, uint64_t generation);
// Clears the flag only while it still belongs to `generation`.
void clear_supervisor_alive(const AppHandle& app, uint64_t generation);
// Clears the flag whoever set it (the watchdog, just before it restarts the supervisor).
void clear_supervisor_alive(const AppHandle& app);

// Wall-clock milliseconds at which the last supervisor tick finished; 0 before the first.
int64_t last_supervisor_tick_ms(const AppHandle& app);
void set_last_supervisor_tick_ms(const AppHandle& app, int64_t now_ms);

// The set-up's part of this unit in the runtime of `app`: the supervisor's health record.
void install_supervisor_health_part(const AppHandle& app);

}  // namespace vesperly
