#include "capture/core/capture_hooks.h"

#include "base/guarded.h"

namespace vesperly {
namespace {

// The installed hooks; held only to copy or replace them, never while one runs.
struct InstalledCaptureHooks {
  GuardedRw<CaptureHooks> cell{LockRank::kCaptureHooks};
};

GuardedRw<CaptureHooks>& hooks_cell(const AppHandle& app) {
  return app.managed<InstalledCaptureHooks>()->cell;
}

}  // namespace

void install_capture_hooks(const AppHandle& app, CaptureHooks hooks) {
  if (auto cell = hooks_cell(app).write("capture hooks"); cell.ok()) **cell = std::move(hooks);
}

CaptureHooks capture_hooks(const AppHandle& app) {
  auto cell = hooks_cell(app).read("capture hooks");
  if (!cell.ok()) return {};
  return **cell;
}

}  // namespace vesperly
