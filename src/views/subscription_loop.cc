#include "views/subscription_loop.h"

#include <algorithm>

namespace vesperly {

LoopEnd drain_subscription(Receiver<RuntimeEventRecord>& rx, const std::atomic<bool>& stop,
                           std::chrono::milliseconds quiet,
                           const std::function<void(const RuntimeEventRecord&)>& on_record,
                           const std::function<void()>& on_quiet) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kStopPoll = std::chrono::milliseconds(100);
  auto deadline = Clock::now() + quiet;
  RuntimeEventRecord record;
  while (!stop.load()) {
    const auto slice_end = std::min(deadline, Clock::now() + kStopPoll);
    switch (rx.recv_until(slice_end, record)) {
      case RecvOutcome::kClosed:
        return LoopEnd::kDisconnected;
      case RecvOutcome::kItem:
        on_record(record);
        deadline = Clock::now() + quiet;
        break;
      case RecvOutcome::kTimeout:
        if (Clock::now() >= deadline) {
          on_quiet();
          deadline = Clock::now() + quiet;
        }
        break;
    }
  }
  return LoopEnd::kStopped;
}

}  // namespace vesperly
