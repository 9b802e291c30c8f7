#include "capture/supervisor/capture_watchdog.h"

#include <fmt/format.h>

#include <atomic>

#include "capture/core/capture_debug_log.h"
#include "capture/core/capture_environment.h"
#include "capture/supervisor/runtime_state.h"
#include "capture/supervisor/supervisor_control.h"
#include "capture/supervisor/supervisor_state.h"

namespace vesperly {
namespace {

constexpr std::string_view kStaleNote = "watchdog restarted stale capture supervisor";
constexpr std::string_view kStoppedNote = "watchdog restarted stopped capture supervisor";

// At most one watchdog per process: set by the start, cleared by the thread as it ends.
struct WatchdogFlag {
  std::atomic<bool> started{false};
};

std::atomic<bool>& watchdog_flag(const AppHandle& app) {
  return app.managed<WatchdogFlag>()->started;
}

// Whether the supervisor must be restarted, and why; nothing while it runs and ticks.
struct RestartDecision {
  bool restart = false;
  bool stale = false;
};

RestartDecision decide(const AppHandle& app, const CaptureSupervisorState& state, int64_t now) {
  const int64_t last = state.last_tick_at_ms.value_or(last_supervisor_tick_ms(app));
  // A supervisor that says it runs but has never finished a tick is as good as stuck.
  const bool stale = last <= 0 ? state.running : now - last > kWatchdogStaleTickMs;
  return {!state.running || stale, stale};
}

Status check(const AppHandle& app) {
  if (get_runtime_state(app) == RuntimeState::ShuttingDown) return Ok();
  auto env = capture_environment(app);
  VSP_ASSIGN_OR_RETURN(CaptureSettings settings, env->read_settings(app));
  if (!settings.tracking_enabled || settings.private_mode) return Ok();

  const int64_t now = env->clock->now_ms();
  {
    VSP_ASSIGN_OR_RETURN(auto state, capture_supervisor_state(app)->lock("capture watchdog lock"));
    const RestartDecision decision = decide(app, *state, now);
    if (!decision.restart) return Ok();
    state->running = false;
    state->next_tick_at_ms.reset();
    state->last_error = std::string(decision.stale ? kStaleNote : kStoppedNote);
  }
  clear_supervisor_alive(app);
  capture_debug_log("watchdog restarting capture supervisor");
  env->enqueue_write_op(app, SetSetting{SettingKey::kLastRecoveryReason, "watchdog_restarted_capture_supervisor"});
  VSP_RETURN_IF_ERROR(spawn_capture_supervisor(app));
  refresh_runtime_state(app, env->clock->now_ms());
  return Ok();
}

}  // namespace

bool watchdog_started(const AppHandle& app) { return watchdog_flag(app).load(); }

Result<bool> start_capture_watchdog(const AppHandle& app) {
  if (watchdog_flag(app).exchange(true)) return false;
  Status started =
      capture_environment(app)->start_thread(app, [app] { capture_watchdog_loop(app); });
  if (!started.ok()) {
    watchdog_flag(app).store(false);
    return Error{"spawn capture watchdog thread: " + started.error()};
  }
  return true;
}

void capture_watchdog_check(const AppHandle& app) {
  Status checked = check(app);
  if (checked.ok()) return;
  capture_debug_log(fmt::format("watchdog error: {}", checked.error()));
  set_runtime_state(app, RuntimeState::Degraded);
}

void capture_watchdog_loop(AppHandle app) {
  auto env = capture_environment(app);
  for (;;) {
    env->sleep_ms(app, kWatchdogPeriodMs);
    if (app.runtime().stopping() || get_runtime_state(app) == RuntimeState::ShuttingDown) {
      watchdog_flag(app).store(false);
      return;
    }
    capture_watchdog_check(app);
  }
}

void install_capture_watchdog_part(const AppHandle& app) { app.install_part<WatchdogFlag>(); }

}  // namespace vesperly
