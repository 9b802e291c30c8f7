// Local calendar days as spans of time: the date an instant falls on in the system's time zone,
// and the first instant of a date, so that a day runs from its own midnight to the next date's
// (23 or 25 hours across a daylight-saving change). A midnight that the clocks skip is taken as
// the first instant that carries the date; a midnight that occurs twice, as the earlier one.
// Thread-safety: pure apart from reading the process's time zone; any thread. A test that
// changes TZ calls tzset() before using these.
#pragma once

#include <cstdint>

namespace vesperly {

struct CivilDate {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31

  bool operator==(const CivilDate&) const = default;
};

// How a date's midnight shows on the local clock.
enum class MidnightKind { kOnce, kSkipped, kRepeated };

struct LocalMidnight {
  int64_t first_instant_ms = 0;  // the earliest instant whose local date is the date
  MidnightKind kind = MidnightKind::kOnce;
};

// [start_ms, end_ms): from the date's first instant to the next date's.
struct LocalDayWindow {
  int64_t start_ms = 0;
  int64_t end_ms = 0;
};

CivilDate local_date_of(int64_t ms);

// The date `days` after `date` (negative goes back), by the proleptic Gregorian calendar.
CivilDate add_days(const CivilDate& date, int64_t days);

LocalMidnight local_midnight(const CivilDate& date);

LocalDayWindow local_day_window(const CivilDate& date);

// The window of the local date that `ms` falls on.
LocalDayWindow local_day_window_at(int64_t ms);

}  // namespace vesperly
