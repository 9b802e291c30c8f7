#include "base/local_day.h"

#include <time.h>

#include <set>
#include <tuple>

namespace vesperly {
namespace {

constexpr int64_t kSecondsPerDay = 86'400;
constexpr int64_t kSecondsPerHour = 3'600;
// Wider than any UTC offset a zone has used, so the search brackets the date's first instant.
constexpr int64_t kSearchHours = 28;

int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = floor_div(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146'097 + doe - 719'468;
}

CivilDate civil_from_days(int64_t z) {
  z += 719'468;
  const int64_t era = floor_div(z, 146'097);
  const int64_t doe = z - era * 146'097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = yoe + era * 400 + (m <= 2);
  return CivilDate{static_cast<int>(y), static_cast<int>(m), static_cast<int>(d)};
}

struct LocalReading {
  CivilDate date;
  int64_t seconds_of_day = 0;
  int64_t offset_seconds = 0;
};

LocalReading read_local(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm parts {};
  if (localtime_r(&t, &parts) == nullptr) {
    // Outside what the C library can express: read the instant as UTC.
    return LocalReading{civil_from_days(floor_div(seconds, kSecondsPerDay)),
                        seconds - floor_div(seconds, kSecondsPerDay) * kSecondsPerDay, 0};
  }
  return LocalReading{CivilDate{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday},
                      parts.tm_hour * kSecondsPerHour + parts.tm_min * 60 + parts.tm_sec,
                      parts.tm_gmtoff};
}

bool before(const CivilDate& a, const CivilDate& b) {
  return std::tie(a.year, a.month, a.day) < std::tie(b.year, b.month, b.day);
}

}  // namespace

CivilDate local_date_of(int64_t ms) { return read_local(floor_div(ms, 1000)).date; }

CivilDate add_days(const CivilDate& date, int64_t days) {
  return civil_from_days(days_from_civil(date.year, date.month, date.day) + days);
}

LocalMidnight local_midnight(const CivilDate& date) {
  // The instant a clock at UTC shows the date's midnight; the local midnight lies at that
  // instant minus the offset in force there.
  const int64_t utc_midnight = days_from_civil(date.year, date.month, date.day) * kSecondsPerDay;
  std::set<int64_t> offsets;
  for (int64_t h = -kSearchHours; h <= kSearchHours; ++h) {
    offsets.insert(read_local(utc_midnight + h * kSecondsPerHour).offset_seconds);
  }
  int found = 0;
  int64_t earliest = 0;
  for (int64_t offset : offsets) {
    const int64_t candidate = utc_midnight - offset;
    const LocalReading reading = read_local(candidate);
    if (reading.date == date && reading.seconds_of_day == 0 && reading.offset_seconds == offset) {
      if (found == 0 || candidate < earliest) earliest = candidate;
      ++found;
    }
  }
  if (found > 0) {
    return LocalMidnight{earliest * 1000,
                         found == 1 ? MidnightKind::kOnce : MidnightKind::kRepeated};
  }
  // Skipped by a forward change: the first second whose local date is no longer before the date.
  int64_t lo = utc_midnight - kSearchHours * kSecondsPerHour;
  int64_t hi = utc_midnight + kSearchHours * kSecondsPerHour;
  while (lo < hi) {
    const int64_t mid = lo + floor_div(hi - lo, 2);
    if (before(read_local(mid).date, date)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return LocalMidnight{lo * 1000, MidnightKind::kSkipped};
}

LocalDayWindow local_day_window(const CivilDate& date) {
  return LocalDayWindow{local_midnight(date).first_instant_ms,
                        local_midnight(add_days(date, 1)).first_instant_ms};
}

LocalDayWindow local_day_window_at(int64_t ms) { return local_day_window(local_date_of(ms)); }

}  // namespace vesperly
