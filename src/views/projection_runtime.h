// The body of the "projection-runtime" thread: drains the "projection" subscription, folds each
// flushed block into the today projection (looked up by id on the writer connection) and sends
// the result to the windows; a block or a quiet spell that finds a new local day rebuilds the
// projection instead. A block already counted since the last rebuild is skipped.
// Thread-safety: the handlers run on the runtime's thread (tests call them directly); lock order
// db_write_lock, then the projection's lock, which is released before the rebuild runs.
#pragma once

#include <atomic>
#include <chrono>

#include "store/app_handle.h"
#include "store/channel.h"
#include "store/clock.h"
#include "views/runtime_events.h"

namespace vesperly {

inline constexpr std::chrono::milliseconds kProjectionQuietWait{5'000};

// One record: only block_flushed changes anything.
void handle_projection_record(const AppHandle& app, const RuntimeEventRecord& record,
                              const Clock& clock = system_clock());

// A quiet spell: rebuilds when the projection belongs to an earlier day (never when it has not
// been built yet).
void handle_projection_quiet(const AppHandle& app, const Clock& clock = system_clock());

// Runs until the subscription is disconnected or `stop` is raised.
void run_projection_runtime(const AppHandle& app, Receiver<RuntimeEventRecord> rx,
                            const std::atomic<bool>& stop, const Clock& clock = system_clock(),
                            std::chrono::milliseconds quiet = kProjectionQuietWait);

}  // namespace vesperly
