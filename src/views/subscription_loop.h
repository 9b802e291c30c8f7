// The waiting loop shared by the runtimes that drain an event-bus subscription: each record is
// handed on as it arrives, and a quiet spell of `quiet` after the last record (of any kind) calls
// the quiet handler once and starts a fresh wait. The loop returns when every sender is gone or
// when `stop` is raised; it looks at `stop` at least every 100 ms, so a stop never waits for the
// rest of a quiet spell.
// Thread-safety: runs on the calling thread; `stop` may be raised from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>

#include "store/channel.h"
#include "views/runtime_events.h"

namespace vesperly {

enum class LoopEnd { kDisconnected, kStopped };

LoopEnd drain_subscription(Receiver<RuntimeEventRecord>& rx, const std::atomic<bool>& stop,
                           std::chrono::milliseconds quiet,
                           const std::function<void(const RuntimeEventRecord&)>& on_record,
                           const std::function<void()>& on_quiet);

}  // namespace vesperly
