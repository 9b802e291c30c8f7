// Time readings and the clock and calendar texts that are stored with records: wall-clock
// milliseconds, UTC timestamps and local day keys. `Clock` is the seam through which callers that
// must be testable read time; `SystemClock` reads the real clocks (tests hand in their own).
// Thread-safety: every function and the system clock are safe to use from any thread at the same
// time.
#pragma once

#include <cstdint>
#include <string>

namespace vesperly {

// Wall clock as signed milliseconds since the Unix epoch (whole seconds * 1000 plus truncated
// sub-second milliseconds); 0 when the clock reads a time before the epoch.
int64_t now_ms();

// Formats the given instant (not the current one) in UTC as "2024-03-05T07:08:09.010Z": always
// three fraction digits and the zone letter Z.
std::string now_iso8601_utc(uint64_t ms);

// The calendar date "%Y-%m-%d" of the given instant in the system's local time zone.
std::string local_day_key(uint64_t ms);

// A source of time readings: the wall clock (as now_ms) and a monotonic clock for intervals,
// which never goes back and has no relation to the calendar.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t now_ms() const = 0;
  virtual int64_t monotonic_ms() const = 0;
};

class SystemClock final : public Clock {
 public:
  int64_t now_ms() const override;
  int64_t monotonic_ms() const override;
};

// The process's one SystemClock; the default for every function that takes a Clock.
const Clock& system_clock();

}  // namespace vesperly
