// Test support: waits until the write queue of a runtime has committed everything queued before,
// however slow the machine is. flush_write_queue gives up after its 5 s, which a sanitizer build
// on a loaded machine can pass while the writer is still busy with earlier work; the next flush
// then waits behind the same work, so asking again is waiting longer for the same thing.
// Thread-safety: from any thread, like flush_write_queue.
#pragma once

#include <chrono>

#include "platform/app_handle.h"
#include "store/write_queue.h"

namespace vesperly::test {

// True once a flush is answered. False when one is refused before its wait ran out (no writer,
// or the batch was given up: asking again changes nothing) or none is answered within `limit`.
inline bool flush_write_queue_patiently(const AppHandle& app,
                                        std::chrono::seconds limit = std::chrono::seconds(180)) {
  using std::chrono::steady_clock;
  const steady_clock::time_point give_up = steady_clock::now() + limit;
  for (;;) {
    const steady_clock::time_point asked = steady_clock::now();
    if (flush_write_queue(app)) return true;
    const steady_clock::time_point now = steady_clock::now();
    if (now - asked < kFlushWaitLimit || now >= give_up) return false;
  }
}

}  // namespace vesperly::test
