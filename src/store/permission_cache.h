// The runtime's cache of the agent status's permission probe. Probing runs several system
// tools, so a result is reused while it is younger than 30,000 ms; opening a permission pane or a
// returning browser extension empties it so the next status probes again.
// Thread-safety: every function from any thread; the cache's mutex is held only to copy or
// replace its content (it is a leaf lock: nothing else is taken while it is held).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "platform/app_handle.h"

namespace vesperly {

inline constexpr int64_t kPermissionCacheMs = 30'000;

// What the permission probe found: five facilities, the browser context source ("extension",
// "applescript" or "none") and one readable note per facility that is unavailable, in probe order.
struct AgentPermissions {
  bool accessibility = false;
  bool browser_automation = false;
  bool native_input_monitoring = false;
  bool idle_detection = false;
  std::string browser_context_source = "none";
  bool browser_context_ready = false;
  std::vector<std::string> details;

  friend bool operator==(const AgentPermissions&, const AgentPermissions&) = default;
};

// A copy of the cached probe when one is held and now minus its probe time is below 30,000 ms.
std::optional<AgentPermissions> cached_permissions(const AppHandle& app,
                                                   const Clock& clock = system_clock());

// Replaces the cache with `permissions`, stamped with the current time. The later store wins.
void store_permissions(const AppHandle& app, AgentPermissions permissions,
                       const Clock& clock = system_clock());

// Empties the cache, so the next agent status probes again.
void invalidate_permission_cache(const AppHandle& app);

// The set-up's part of this unit in the runtime of `app`: the empty cache.
void install_permission_cache_part(const AppHandle& app);

}  // namespace vesperly
