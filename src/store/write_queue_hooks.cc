#include "store/write_queue_hooks.h"

#include "base/guarded.h"

namespace vesperly {
namespace {

// The installed hooks. Held only to copy or replace them; no other lock is taken inside.
Guarded<WriteQueueHooks>& hooks_cell() {
  static Guarded<WriteQueueHooks>* cell = new Guarded<WriteQueueHooks>(LockRank::kWriteQueueHooks);
  return *cell;
}

}  // namespace

void install_write_queue_hooks(WriteQueueHooks hooks) {
  if (auto held = hooks_cell().lock("write queue hooks"); held.ok()) **held = std::move(hooks);
}

WriteQueueHooks write_queue_hooks() {
  auto held = hooks_cell().lock("write queue hooks");
  if (!held.ok()) return {};
  return **held;
}

}  // namespace vesperly
