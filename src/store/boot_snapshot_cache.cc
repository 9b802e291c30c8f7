#include "store/boot_snapshot_cache.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace vesperly {
namespace {

// The marks and the installed calls of one runtime.
struct BootSnapshotMarks {
  std::atomic<uint64_t> generation{0};
  // Guards `rebuilder`; held only to copy or replace it, never while it runs.
  std::mutex mutex;
  BootSnapshotRebuilder rebuilder;
};

BootSnapshotMarks& boot_snapshot_marks(const AppHandle& app) {
  return *app.managed<BootSnapshotMarks>();
}

BootSnapshotRebuilder installed_rebuilder(const AppHandle& app) {
  BootSnapshotMarks& marks = boot_snapshot_marks(app);
  std::lock_guard<std::mutex> lock(marks.mutex);
  return marks.rebuilder;
}

}  // namespace

void mark_boot_snapshot_dirty(const AppHandle& app) {
  boot_snapshot_marks(app).generation.fetch_add(1, std::memory_order_acq_rel);
}

uint64_t boot_snapshot_generation(const AppHandle& app) {
  return boot_snapshot_marks(app).generation.load(std::memory_order_acquire);
}

void install_boot_snapshot_rebuilder(const AppHandle& app, BootSnapshotRebuilder rebuilder) {
  BootSnapshotMarks& marks = boot_snapshot_marks(app);
  std::lock_guard<std::mutex> lock(marks.mutex);
  marks.rebuilder = std::move(rebuilder);
}

Status refresh_boot_snapshot(const AppHandle& app) {
  BootSnapshotRebuilder rebuilder = installed_rebuilder(app);
  if (!rebuilder.refresh) return Ok();
  return rebuilder.refresh(app);
}

Status rebuild_boot_snapshot(const AppHandle& app) {
  BootSnapshotRebuilder rebuilder = installed_rebuilder(app);
  if (!rebuilder.rebuild) return Ok();
  return rebuilder.rebuild(app);
}

void install_boot_snapshot_marks_part(const AppHandle& app) {
  app.install_part<BootSnapshotMarks>();
}

}  // namespace vesperly
