// The runtime's cached boot snapshot: probed with no lock held, built and written under the
// writer lock, kept while its generation and age hold, and rebuilt for the store's marks.
#include "views/boot_snapshot.h"

#include <mutex>
#include <optional>
#include <utility>

#include "capture/core/capture_environment.h"
#include "platform/command_runner.h"
#include "store/boot_snapshot_cache.h"
#include "store/database.h"

namespace vesperly {
namespace {

struct CacheEntry {
  DesktopBootSnapshot snapshot;
  int64_t cached_at_ms = 0;
  // boot_snapshot_generation(app) read before the build began; dirty once the marks pass it.
  uint64_t generation = 0;
};

struct BootSnapshotCache {
  // Guards `entry`; a leaf lock, never held while probing, building or writing.
  std::mutex mutex;
  std::optional<CacheEntry> entry;
};

BootSnapshotCache& boot_snapshot_cache(const AppHandle& app) {
  return *app.managed<BootSnapshotCache>();
}

// Probes (no lock held), then builds and writes under the writer lock, then caches.
Result<DesktopBootSnapshot> build_write_and_cache(const AppHandle& app, const Clock& clock) {
  const uint64_t generation = boot_snapshot_generation(app);
  AgentProbeFacts facts;
  {
    // Capture's limits: a hung tool costs one short time-out, and the probes after it that ask
    // the same tool are not started.
    ToolPass tools(capture_environment(app)->tool_limits);
    facts = probe_agent_facts(app, clock);
  }
  DesktopBootSnapshot snapshot;
  {
    VSP_ASSIGN_OR_RETURN(
        snapshot, with_db_writer(app, [&](Connection& db) -> Result<DesktopBootSnapshot> {
          VSP_ASSIGN_OR_RETURN(DesktopBootSnapshot built,
                               build_boot_snapshot(app, db, facts, clock));
          VSP_RETURN_IF_ERROR(write_boot_snapshot(db, built));
          return built;
        }));
  }
  BootSnapshotCache& cache = boot_snapshot_cache(app);
  CacheEntry entry{snapshot, clock.now_ms(), generation};
  std::lock_guard<std::mutex> lock(cache.mutex);
  cache.entry = std::move(entry);
  return snapshot;
}

}  // namespace

Result<DesktopBootSnapshot> boot_snapshot_cached(const AppHandle& app, const Clock& clock) {
  {
    const int64_t now = clock.now_ms();
    BootSnapshotCache& cache = boot_snapshot_cache(app);
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (cache.entry && cache.entry->generation == boot_snapshot_generation(app) &&
        now - cache.entry->cached_at_ms <= kBootSnapshotMaxAgeMs) {
      return cache.entry->snapshot;
    }
  }
  return build_write_and_cache(app, clock);
}

Status refresh_dirty_boot_snapshot(const AppHandle& app, const Clock& clock) {
  {
    BootSnapshotCache& cache = boot_snapshot_cache(app);
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (!cache.entry || cache.entry->generation == boot_snapshot_generation(app)) return Ok();
  }
  VSP_RETURN_IF_ERROR(boot_snapshot_cached(app, clock));
  return Ok();
}

Status store_new_boot_snapshot(const AppHandle& app, const Clock& clock) {
  VSP_RETURN_IF_ERROR(build_write_and_cache(app, clock));
  return Ok();
}

void install_boot_snapshot_rebuilder_for_views(const AppHandle& app) {
  install_boot_snapshot_rebuilder(
      app,
      BootSnapshotRebuilder{[](const AppHandle& app) { return refresh_dirty_boot_snapshot(app); },
                            [](const AppHandle& app) { return store_new_boot_snapshot(app); }});
}

void install_boot_snapshot_part(const AppHandle& app) { app.install_part<BootSnapshotCache>(); }

}  // namespace vesperly
