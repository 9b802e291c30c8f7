#include "store/write_queue_hooks.h"

#include "base/guarded.h"

namespace vesperly {
namespace {

// The installed hooks. Held only to copy or replace them; no other lock is taken inside.
struct HooksCell {
  Guarded<WriteQueueHooks> hooks{LockRank::kWriteQueueHooks};
};

Guarded<WriteQueueHooks>& hooks_cell(const AppHandle& app) {
  return app.managed<HooksCell>()->hooks;
}

}  // namespace

void install_write_queue_hooks(const AppHandle& app, WriteQueueHooks hooks) {
  if (auto held = hooks_cell(app).lock("write queue hooks"); held.ok()) **held = std::move(hooks);
}

WriteQueueHooks write_queue_hooks(const AppHandle& app) {
  auto held = hooks_cell(app).lock("write queue hooks");
  if (!held.ok()) return {};
  return **held;
}

void install_write_queue_hooks_part(const AppHandle& app) { app.install_part<HooksCell>(); }

}  // namespace vesperly
