#include "capture/probes/input_permission.h"

#include <optional>

#include "base/guarded.h"
#include "capture/probes/input_monitoring.h"

namespace vesperly {
namespace {

struct InputPermissionAnswer {
  int64_t checked_at_ms = 0;
  std::optional<bool> granted;
};

// The last permission answer. A leaf lock: held only to copy or store, never across the probe.
struct InputPermissionCache {
  Guarded<InputPermissionAnswer> answer{LockRank::kInputPermission};
};

Guarded<InputPermissionAnswer>& input_permission_cache(const AppHandle& app) {
  return app.managed<InputPermissionCache>()->answer;
}

}  // namespace

bool input_monitoring_granted(const AppHandle& app, const Clock& clock) {
  return input_monitoring_granted(app, clock, input_monitoring_preflight);
}

bool input_monitoring_granted(const AppHandle& app, const Clock& clock,
                              const std::function<bool()>& preflight) {
  {
    auto cache = input_permission_cache(app).lock("input permission cache");
    if (!cache.ok()) return false;
    const int64_t age = clock.now_ms() - (*cache)->checked_at_ms;
    // A clock set back would otherwise keep a stale answer until it caught up again.
    if ((*cache)->granted && age >= 0 && age < kInputPermissionRecheckMs) {
      return *(*cache)->granted;
    }
  }
  const bool granted = preflight();
  auto cache = input_permission_cache(app).lock("input permission cache");
  if (!cache.ok()) return false;
  (*cache)->checked_at_ms = clock.now_ms();
  (*cache)->granted = granted;
  return granted;
}

void install_input_permission_part(const AppHandle& app) { app.install_part<InputPermissionCache>(); }

}  // namespace vesperly
