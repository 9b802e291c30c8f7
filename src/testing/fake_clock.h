// Test support: a clock that moves only when told, for tests that hand a `Clock` to the code they
// check so that nothing sleeps for real. Thread-safety: readings and moves are atomic, so a test
// may move it while the runtime's threads read it.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/clock.h"

namespace vesperly::test {

// Both readings advance together.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(int64_t wall_ms = 0, int64_t monotonic_ms = 0)
      : wall_ms_(wall_ms), monotonic_ms_(monotonic_ms) {}

  int64_t now_ms() const override { return wall_ms_.load(); }
  int64_t monotonic_ms() const override { return monotonic_ms_.load(); }

  // Moves both readings forward by `delta_ms`.
  void advance_ms(int64_t delta_ms) {
    wall_ms_.fetch_add(delta_ms);
    monotonic_ms_.fetch_add(delta_ms);
  }
  // Sets the wall reading only, as a user changing the system time would.
  void set_now_ms(int64_t wall_ms) { wall_ms_.store(wall_ms); }

 private:
  std::atomic<int64_t> wall_ms_;
  std::atomic<int64_t> monotonic_ms_;
};

}  // namespace vesperly::test
