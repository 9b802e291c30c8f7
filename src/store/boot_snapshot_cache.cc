#include "store/boot_snapshot_cache.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace vesperly {
namespace {

std::atomic<uint64_t>& dirty_generation() {
  static std::atomic<uint64_t> generation{0};
  return generation;
}

struct RebuilderSlot {
  // Guards `rebuilder`; held only to copy or replace it, never while it runs.
  std::mutex mutex;
  BootSnapshotRebuilder rebuilder;
};

RebuilderSlot& rebuilder_slot() {
  static RebuilderSlot* slot = new RebuilderSlot();
  return *slot;
}

BootSnapshotRebuilder installed_rebuilder() {
  RebuilderSlot& slot = rebuilder_slot();
  std::lock_guard<std::mutex> lock(slot.mutex);
  return slot.rebuilder;
}

}  // namespace

void mark_boot_snapshot_dirty() { dirty_generation().fetch_add(1, std::memory_order_acq_rel); }

uint64_t boot_snapshot_generation() { return dirty_generation().load(std::memory_order_acquire); }

void install_boot_snapshot_rebuilder(BootSnapshotRebuilder rebuilder) {
  RebuilderSlot& slot = rebuilder_slot();
  std::lock_guard<std::mutex> lock(slot.mutex);
  slot.rebuilder = std::move(rebuilder);
}

Status refresh_boot_snapshot(const AppHandle& app) {
  BootSnapshotRebuilder rebuilder = installed_rebuilder();
  if (!rebuilder.refresh) return Ok();
  return rebuilder.refresh(app);
}

Status rebuild_boot_snapshot(const AppHandle& app) {
  BootSnapshotRebuilder rebuilder = installed_rebuilder();
  if (!rebuilder.rebuild) return Ok();
  return rebuilder.rebuild(app);
}

}  // namespace vesperly
