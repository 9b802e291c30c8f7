// The waiting loop of the runtimes that drain an event-bus subscription: records are handed on as
// they arrive; `quiet` without any record calls the quiet handler and starts a fresh wait. It ends
// when every sender is gone or `stop` is raised, which it looks at at least every 100 ms.
// Thread-safety: runs on the calling thread; `stop` may be raised from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>

#include "base/channel.h"
#include "events/runtime_events.h"

namespace vesperly {

enum class LoopEnd { kDisconnected, kStopped };

LoopEnd drain_subscription(Receiver<RuntimeEventRecord>& rx, const std::atomic<bool>& stop,
                           std::chrono::milliseconds quiet,
                           const std::function<void(const RuntimeEventRecord&)>& on_record,
                           const std::function<void()>& on_quiet);

}  // namespace vesperly
