#include "capture/core/capture_hooks.h"

#include "base/guarded.h"

namespace vesperly {
namespace {

// The installed hooks; held only to copy or replace them, never while one runs.
GuardedRw<CaptureHooks>& hooks_cell() {
  static GuardedRw<CaptureHooks>* cell = new GuardedRw<CaptureHooks>(LockRank::kCaptureHooks);
  return *cell;
}

}  // namespace

void install_capture_hooks(CaptureHooks hooks) {
  if (auto cell = hooks_cell().write("capture hooks"); cell.ok()) **cell = std::move(hooks);
}

CaptureHooks capture_hooks() {
  auto cell = hooks_cell().read("capture hooks");
  if (!cell.ok()) return {};
  return **cell;
}

}  // namespace vesperly
