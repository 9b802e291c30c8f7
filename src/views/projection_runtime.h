// The body of "projection-runtime": each flushed block is looked up by id and folded into the
// today projection, which is then sent to the windows; a new local day rebuilds instead. A block
// already counted since the last rebuild is skipped.
// Thread-safety: the handlers run on the runtime's thread (tests call them directly).
#pragma once

#include <atomic>
#include <chrono>

#include "platform/app_handle.h"
#include "base/channel.h"
#include "base/clock.h"
#include "events/runtime_events.h"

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
