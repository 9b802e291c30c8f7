#include "capture/supervisor/runtime_state.h"

#include <atomic>

#include "base/guarded.h"

namespace vesperly {
namespace {

constexpr int64_t kDegradedAfterMs = 90'001;

struct SupervisorHealth {
  // The runtime's health value; its own lock, taken for one read or write at a time.
  Guarded<RuntimeState> state{LockRank::kRuntimeState, RuntimeState::Starting};
  // The generation of the live supervisor thread; 0 while none is alive. Generations handed to
  // threads start at 1.
  std::atomic<uint64_t> alive_generation{0};
  std::atomic<int64_t> last_supervisor_tick_ms{0};
};

SupervisorHealth& health(const AppHandle& app) { return *app.managed<SupervisorHealth>(); }

constexpr RuntimeState kStates[] = {RuntimeState::Starting, RuntimeState::Healthy,
                                    RuntimeState::Degraded, RuntimeState::AttentionNeeded,
                                    RuntimeState::ShuttingDown};

}  // namespace

std::string_view runtime_state_text(RuntimeState state) {
  switch (state) {
    case RuntimeState::Starting:
      return "starting";
    case RuntimeState::Healthy:
      return "healthy";
    case RuntimeState::Degraded:
      return "degraded";
    case RuntimeState::AttentionNeeded:
      return "attention_needed";
    case RuntimeState::ShuttingDown:
      return "shutting_down";
  }
  return "starting";
}

std::optional<RuntimeState> runtime_state_from_text(std::string_view text) {
  for (RuntimeState state : kStates) {
    if (runtime_state_text(state) == text) return state;
  }
  return std::nullopt;
}

RuntimeState get_runtime_state(const AppHandle& app) {
  auto state = health(app).state.lock("runtime state");
  if (!state.ok()) return RuntimeState::Starting;
  return **state;
}

void set_runtime_state(const AppHandle& app, RuntimeState value) {
  auto state = health(app).state.lock("runtime state");
  if (!state.ok()) return;
  **state = value;
}

void refresh_runtime_state(const AppHandle& app, int64_t now_ms) {
  auto state = health(app).state.lock("runtime state");
  if (!state.ok()) return;
  if (**state == RuntimeState::ShuttingDown) return;
  const int64_t last_tick = last_supervisor_tick_ms(app);
  if (!supervisor_alive(app)) {
    **state = RuntimeState::AttentionNeeded;
  } else if (last_tick <= 0 || now_ms - last_tick < kDegradedAfterMs) {
    **state = RuntimeState::Healthy;
  } else {
    **state = RuntimeState::Degraded;
  }
}

bool supervisor_alive(const AppHandle& app) { return health(app).alive_generation.load() != 0; }

void mark_supervisor_alive(const AppHandle& app, uint64_t generation) {
  health(app).alive_generation.store(generation);
}

void clear_supervisor_alive(const AppHandle& app, uint64_t generation) {
  uint64_t expected = generation;
  health(app).alive_generation.compare_exchange_strong(expected, 0);
}

void clear_supervisor_alive(const AppHandle& app) { health(app).alive_generation.store(0); }

int64_t last_supervisor_tick_ms(const AppHandle& app) {
  return health(app).last_supervisor_tick_ms.load();
}

void set_last_supervisor_tick_ms(const AppHandle& app, int64_t now_ms) {
  health(app).last_supervisor_tick_ms.store(now_ms);
}

void install_supervisor_health_part(const AppHandle& app) { app.install_part<SupervisorHealth>(); }

}  // namespace vesperly
