// The events a committed write-queue batch publishes, apart from the writer's cycle so that only
// this unit builds the runtime events' records.
#include "store/write_batch_apply.h"

#include <cstdint>
#include <utility>

#include "events/runtime_events.h"

namespace vesperly {

void publish_committed_batch(const AppHandle& app, AppliedBatch& batch, uint64_t duration_ms) {
  if (batch.written >= 1) {
    publish_runtime_event(app, "writer",
                          WriteCommitted{static_cast<uint32_t>(batch.written), duration_ms});
  }
  for (auto& block : batch.flushed) {
    publish_runtime_event(app, "capture",
                          BlockFlushed{std::move(block.block_id), block.duration_minutes});
  }
}

}  // namespace vesperly
