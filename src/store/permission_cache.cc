#include "store/permission_cache.h"

#include <mutex>
#include <utility>

namespace vesperly {
namespace {

struct CachedProbe {
  AgentPermissions permissions;
  int64_t probed_at_ms = 0;
};

struct PermissionCache {
  // Guards `entry`; a leaf lock, held only to copy or replace the entry, never while probing.
  std::mutex mutex;
  std::optional<CachedProbe> entry;
};

PermissionCache& permission_cache(const AppHandle& app) { return *app.managed<PermissionCache>(); }

}  // namespace

std::optional<AgentPermissions> cached_permissions(const AppHandle& app, const Clock& clock) {
  const int64_t now = clock.now_ms();
  PermissionCache& cache = permission_cache(app);
  std::lock_guard<std::mutex> lock(cache.mutex);
  if (!cache.entry || now - cache.entry->probed_at_ms >= kPermissionCacheMs) return std::nullopt;
  return cache.entry->permissions;
}

void store_permissions(const AppHandle& app, AgentPermissions permissions, const Clock& clock) {
  CachedProbe probe{std::move(permissions), clock.now_ms()};
  PermissionCache& cache = permission_cache(app);
  std::lock_guard<std::mutex> lock(cache.mutex);
  cache.entry = std::move(probe);
}

void invalidate_permission_cache(const AppHandle& app) {
  PermissionCache& cache = permission_cache(app);
  std::lock_guard<std::mutex> lock(cache.mutex);
  cache.entry.reset();
}

void install_permission_cache_part(const AppHandle& app) { app.install_part<PermissionCache>(); }

}  // namespace vesperly
