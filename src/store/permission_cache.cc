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

PermissionCache& permission_cache() {
  static PermissionCache* cache = new PermissionCache();
  return *cache;
}

}  // namespace

std::optional<AgentPermissions> cached_permissions(const Clock& clock) {
  const int64_t now = clock.now_ms();
  PermissionCache& cache = permission_cache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  if (!cache.entry || now - cache.entry->probed_at_ms >= kPermissionCacheMs) return std::nullopt;
  return cache.entry->permissions;
}

void store_permissions(AgentPermissions permissions, const Clock& clock) {
  CachedProbe probe{std::move(permissions), clock.now_ms()};
  PermissionCache& cache = permission_cache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  cache.entry = std::move(probe);
}

void invalidate_permission_cache() {
  PermissionCache& cache = permission_cache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  cache.entry.reset();
}

}  // namespace vesperly
