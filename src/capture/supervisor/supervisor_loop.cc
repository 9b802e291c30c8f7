#include "capture/supervisor/supervisor_loop.h"

#include <fmt/format.h>

#include <atomic>
#include <limits>
#include <string>

#include "capture/core/capture_debug_log.h"
#include "capture/core/capture_environment.h"
#include "capture/core/capture_revision.h"
#include "capture/core/capture_snapshot.h"
#include "capture/core/probe_faults.h"
#include "capture/supervisor/live_snapshot_event.h"
#include "capture/supervisor/runtime_state.h"
#include "capture/supervisor/supervisor_state.h"
#include "capture/supervisor/tick_pacing.h"
#include "capture/tick/capture_tick.h"
#include "events/dom_events.h"
#include "events/runtime_events.h"

namespace vesperly {
namespace {

constexpr std::string_view kLockStep = "capture supervisor lock";
constexpr int64_t kTickSettingEveryMs = 30'000;
constexpr int64_t kIdleEventAfterSeconds = 60;

// When the setting lastCaptureTickAtMs was last handed to the write queue; 0 before the first.
struct TickSettingWrite {
  std::atomic<int64_t> at_ms{0};
};

std::atomic<int64_t>& last_tick_setting_write_ms(const AppHandle& app) {
  return app.managed<TickSettingWrite>()->at_ms;
}

// Whether the state still belongs to this thread. When it does not, a stopped supervisor's
// planned tick is withdrawn; a newer thread's plan is not this thread's to touch.
bool still_current(CaptureSupervisorState& state, uint64_t my_generation) {
  if (state.running && state.generation == my_generation) return true;
  if (!state.running) state.next_tick_at_ms.reset();
  return false;
}

uint64_t saturating_increment(uint64_t value) {
  return value == std::numeric_limits<uint64_t>::max() ? value : value + 1;
}

}  // namespace

bool send_tick_setting(const AppHandle& app, int64_t now_ms) {
  const int64_t last = last_tick_setting_write_ms(app).load();
  if (last > 0 && now_ms - last < kTickSettingEveryMs) return false;
  last_tick_setting_write_ms(app).store(now_ms);
  capture_environment(app)->enqueue_write_op(
      app, SetSetting{SettingKey::kLastCaptureTickAtMs, std::to_string(now_ms)});
  return true;
}

void capture_supervisor_loop(AppHandle app, uint64_t my_generation) {
  auto env = capture_environment(app);
  auto cell = capture_supervisor_state(app);
  mark_supervisor_alive(app, my_generation);
  capture_debug_log(fmt::format("supervisor started generation={}", my_generation));

  bool first_cycle = true;
  for (;;) {
    // The runtime's stop ends the loop between ticks; the quit sequence closed the segment.
    if (app.runtime().stopping()) break;
    {
      auto state = cell->lock(kLockStep);
      if (!state.ok() || !still_current(**state, my_generation)) break;
      (*state)->next_tick_at_ms = env->clock->now_ms();
    }
    if (first_cycle) env->compress_drain(app);
    first_cycle = false;

    CaptureTickResult tick = env->run_tick ? env->run_tick(app) : run_capture_tick(app);

    if (!tick.ok()) {
      capture_debug_log(fmt::format("tick error: {}", tick.error()));
      bool ended = true;
      {
        auto state = cell->lock(kLockStep);
        if (state.ok() && still_current(**state, my_generation)) {
          const int64_t now = env->clock->now_ms();
          (*state)->last_error = tick.error();
          (*state)->last_tick_at_ms = now;
          (*state)->next_tick_at_ms = now + kFailedTickDelayMs;
          set_last_supervisor_tick_ms(app, now);
          send_tick_setting(app, now);
          refresh_runtime_state(app, now);
          ended = false;
        }
      }
      if (ended) break;
      env->sleep_ms(app, kFailedTickDelayMs);
      continue;
    }

    const std::optional<CaptureSnapshot>& snapshot = tick.value();
    CaptureSupervisorStatus status;
    int64_t delay = 0;
    int64_t now = 0;
    {
      auto state = cell->lock(kLockStep);
      if (!state.ok() || !still_current(**state, my_generation)) break;
      CaptureSupervisorState& s = **state;
      std::string signature = tick_stability_signature(snapshot);
      if (s.last_signature && *s.last_signature == signature) {
        s.stable_ticks = saturating_increment(s.stable_ticks);
      } else {
        s.stable_ticks = 0;
        s.last_signature = std::move(signature);
      }
      delay = next_tick_delay_ms(snapshot, s.stable_ticks);
      now = env->clock->now_ms();
      s.last_tick_at_ms = now;
      s.next_tick_at_ms = now + delay;
      s.last_error.reset();
      s.paused_reason.reset();
      status = status_of(s);
    }
    set_last_supervisor_tick_ms(app, now);
    send_tick_setting(app, now);
    refresh_runtime_state(app, now);

    if (!snapshot) {
      capture_debug_log(fmt::format("tick ok no snapshot next={}", delay));
    } else {
      const CaptureSnapshot& s = *snapshot;
      capture_debug_log(fmt::format("tick ok source={} app={} domain={} title={} idle={} next={}",
                                    s.source_type, s.app_name.value_or(""), s.domain.value_or(""),
                                    s.title.value_or(""), s.idle_seconds, delay));
      publish_runtime_event(app, "capture",
                            CaptureTickCompleted{capture_revision(app), s.app_name.value_or(""),
                                                 s.idle_seconds > kIdleEventAfterSeconds});
      emit_live_snapshot(app, s);
    }
    if (!status.last_error) status.last_error = probe_fault(app);
    emit_dom_event_with_detail_text(app, "vesperly:supervisor-status",
                                    capture_supervisor_status_event_text(status));
    env->sleep_ms(app, tick_sleep_ms(delay));
  }

  clear_supervisor_alive(app, my_generation);
  capture_debug_log(fmt::format("supervisor exiting generation={}", my_generation));
}

void install_supervisor_loop_part(const AppHandle& app) { app.install_part<TickSettingWrite>(); }

}  // namespace vesperly
