#include "base/local_id.h"

#include <mutex>

#include <fmt/format.h>

#include "base/clock.h"

namespace vesperly {
namespace {

constexpr int64_t kCounterModulus = 9973;

struct LastId {
  int64_t ms = -1;
  int64_t n = 0;
};

// Protects the last (ms, n) handed out in this process. A leaf lock: nothing else is taken while
// it is held. A plain mutex, not Guarded: the critical section cannot fail or throw, so it never
// poisons.
std::mutex g_last_id_mutex;
LastId g_last_id;

}  // namespace

std::string generate_local_id_at(std::string_view prefix, int64_t wall_ms) {
  if (wall_ms < 0) wall_ms = 0;
  int64_t ms;
  int64_t n;
  {
    std::lock_guard<std::mutex> hold(g_last_id_mutex);
    if (wall_ms > g_last_id.ms) {
      // A fresh millisecond starts where the clock's own reading puts it, so ids spread over
      // the whole number range instead of always starting at 0.
      ms = wall_ms;
      n = wall_ms % kCounterModulus;
    } else {
      ms = g_last_id.ms;
      n = g_last_id.n + 1;
      if (n == kCounterModulus) n = 0;
      // Back at the number this millisecond began with: every number of it is used.
      if (n == g_last_id.ms % kCounterModulus) {
        ++ms;
        n = ms % kCounterModulus;
      }
    }
    g_last_id = {ms, n};
  }
  return fmt::format("{}_{}_{}", prefix, ms, n);
}

std::string generate_local_id(std::string_view prefix) {
  return generate_local_id_at(prefix, now_ms());
}

}  // namespace vesperly
