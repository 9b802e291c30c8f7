// The dirty marks of the desktop boot snapshot's cache. Whatever changes what the snapshot shows
// (blocks, segments, settings, syncs, the sign-in token) calls mark_boot_snapshot_dirty; the
// cache notes the generation it read before it began a rebuild, and counts as dirty while a later
// mark exists, so a mark made during a rebuild is never lost.
// Thread-safety: both functions from any thread, with or without a database lock; lock-free.
#pragma once

#include <cstdint>

namespace vesperly {

// Records that the cached snapshot no longer shows the current state.
void mark_boot_snapshot_dirty();

// The number of marks made so far in this process. A snapshot built after reading generation g
// is current until the generation passes g.
uint64_t boot_snapshot_generation();

}  // namespace vesperly
