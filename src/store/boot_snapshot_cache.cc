#include "store/boot_snapshot_cache.h"

#include <atomic>

namespace vesperly {
namespace {

std::atomic<uint64_t>& dirty_generation() {
  static std::atomic<uint64_t> generation{0};
  return generation;
}

}  // namespace

void mark_boot_snapshot_dirty() { dirty_generation().fetch_add(1, std::memory_order_acq_rel); }

uint64_t boot_snapshot_generation() { return dirty_generation().load(std::memory_order_acquire); }

}  // namespace vesperly
