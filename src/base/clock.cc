#include "base/clock.h"

#include <time.h>

#include <cstdio>

namespace vesperly {
namespace {

// Splits milliseconds into whole seconds and the millisecond remainder. Values above the range of
// time_t cannot come from a clock; they are clamped rather than wrapped into the past.
void split_ms(uint64_t ms, time_t* seconds, unsigned* millis) {
  constexpr uint64_t kMaxSeconds = static_cast<uint64_t>(INT64_MAX) / 1000;
  uint64_t whole = ms / 1000;
  if (whole > kMaxSeconds) whole = kMaxSeconds;
  *seconds = static_cast<time_t>(whole);
  *millis = static_cast<unsigned>(ms % 1000);
}

}  // namespace

int64_t now_ms() { return system_clock().now_ms(); }

std::string now_iso8601_utc(uint64_t ms) {
  time_t seconds;
  unsigned millis;
  split_ms(ms, &seconds, &millis);
  struct tm parts {};
  if (gmtime_r(&seconds, &parts) == nullptr) return "";
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03uZ", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, millis);
  return text;
}

std::string local_day_key(uint64_t ms) {
  time_t seconds;
  unsigned millis;
  split_ms(ms, &seconds, &millis);
  struct tm parts {};
  if (localtime_r(&seconds, &parts) == nullptr) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday);
  return text;
}

int64_t SystemClock::now_ms() const {
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  if (ts.tv_sec < 0) return 0;
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

int64_t SystemClock::monotonic_ms() const {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

const Clock& system_clock() {
  // A stateless constant, never destroyed: the runtime's threads are joined before exit, but
  // exit handlers and threads outside any runtime (the window system's tasks, a server's
  // connections) may still read it, and a destroyed clock answers "pure virtual method called".
  static const SystemClock* const clock = new SystemClock();
  return *clock;
}

}  // namespace vesperly
