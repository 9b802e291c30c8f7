// The desktop boot snapshot's dirty marks and the two calls by which lower layers ask for it to
// be rebuilt. Whatever changes what the snapshot shows (blocks, segments, settings, syncs, the
// sign-in token) calls mark_boot_snapshot_dirty; the cache notes the generation it read before
// it began a rebuild and counts as dirty while a later mark exists, so a mark made during a
// rebuild is never lost. The snapshot itself is built above the store; set-up installs it.
// Thread-safety: the marks are lock-free, from any thread with or without a database lock. The
// rebuild calls must be made WITHOUT holding a database lock: they run the agent-status probes
// first and then take db_write_lock themselves, so no system tool runs under the lock.
#pragma once

#include <cstdint>
#include <functional>

#include "base/result.h"
#include "platform/app_handle.h"

namespace vesperly {

// Records that the snapshot cached by `app`'s runtime no longer shows the current state.
void mark_boot_snapshot_dirty(const AppHandle& app);

// The number of marks made so far on `app`'s runtime. A snapshot built after reading generation
// g is current until the generation passes g.
uint64_t boot_snapshot_generation(const AppHandle& app);

struct BootSnapshotRebuilder {
  // Rebuilds, writes and caches the snapshot only when one is cached and marked dirty.
  std::function<Status(const AppHandle& app)> refresh;
  // Builds, writes and caches a snapshot whatever the cache holds (the start of the runtime).
  std::function<Status(const AppHandle& app)> rebuild;
};

// Installs the calls of `app`'s runtime, replacing those installed before.
void install_boot_snapshot_rebuilder(const AppHandle& app, BootSnapshotRebuilder rebuilder);

// The calls installed on `app`'s runtime; each succeeds doing nothing while none is installed.
Status refresh_boot_snapshot(const AppHandle& app);
Status rebuild_boot_snapshot(const AppHandle& app);

// The set-up's part of this unit in the runtime of `app`: the dirty marks.
void install_boot_snapshot_marks_part(const AppHandle& app);

}  // namespace vesperly
