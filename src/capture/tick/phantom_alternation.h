// Phantom alternation: while nobody touches the machine, the front context can flip back and
// forth between two windows on its own (a notification stealing focus, a window server quirk).
// Six strictly alternating signatures with the user idle 90 s or more stop capture until the
// user is back; the blocks such flips would make are not activity.
// Thread-safety: PhantomAlternation is safe from any thread; its mutex is held only for one
// decision and is never held together with the open segment's lock.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "base/guarded.h"

namespace vesperly {

inline constexpr size_t kPhantomWindow = 6;
inline constexpr int64_t kPhantomIdleSeconds = 90;
inline constexpr int64_t kPhantomReleaseIdleSeconds = 29;

struct PhantomAlternationState {
  bool active = false;
  std::deque<std::string> recent_signatures;  // oldest first, at most kPhantomWindow
};

// True when this tick is to be gated. An active alternation holds while idle stays above 29 s;
// the first tick with the user back ends it and is not recorded.
bool detect_phantom_alternation(PhantomAlternationState& state, const std::string& signature,
                                int64_t idle_seconds);

class PhantomAlternation {
 public:
  // The decision under the mutex; nothing when the lock is poisoned (the tick goes on).
  std::optional<bool> detect(const std::string& signature, int64_t idle_seconds);
  // Forgets the recorded signatures and ends an alternation; skipped on a poisoned lock.
  void reset();
  // A copy, for diagnostics and tests.
  std::optional<PhantomAlternationState> peek();

 private:
  // phantom_alternation_state. Released before the open segment's lock is taken.
  Guarded<PhantomAlternationState> state_{LockRank::kPhantomAlternation};
};

}  // namespace vesperly
