#include "base/clock.h"
#include "testing/fake_clock.h"

#include <stdlib.h>

#include <cstdlib>
#include <time.h>

#include <chrono>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace vesperly {
namespace {

struct UtcCase {
  uint64_t ms;
  std::string expected;
};

void PrintTo(const UtcCase& c, std::ostream* os) { *os << c.ms; }

class NowIso8601Utc : public ::testing::TestWithParam<UtcCase> {};

TEST_P(NowIso8601Utc, formats_the_given_instant_with_three_fraction_digits) {
  EXPECT_EQ(now_iso8601_utc(GetParam().ms), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Instants, NowIso8601Utc,
                         ::testing::Values(UtcCase{0, "1970-01-01T00:00:00.000Z"},
                                           UtcCase{1709622489010, "2024-03-05T07:08:09.010Z"},
                                           UtcCase{1709251199999, "2024-02-29T23:59:59.999Z"},
                                           UtcCase{2147483648000, "2038-01-19T03:14:08.000Z"},
                                           UtcCase{4107542400000, "2100-03-01T00:00:00.000Z"}));

struct DayCase {
  const char* name;
  const char* tz;
  uint64_t ms;
  std::string expected;
};

void PrintTo(const DayCase& c, std::ostream* os) { *os << c.name; }

class LocalDayKey : public ::testing::TestWithParam<DayCase> {};

// Each case runs in its own process, so changing the zone here cannot reach other tests.
TEST_P(LocalDayKey, is_the_date_in_the_local_time_zone) {
  setenv("TZ", GetParam().tz, 1);
  tzset();
  EXPECT_EQ(local_day_key(GetParam().ms), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Zones, LocalDayKey,
    ::testing::Values(DayCase{"utc", "UTC0", 1709622489010, "2024-03-05"},
                      // 15:30 UTC on new year's eve is already the next year nine hours east...
                      DayCase{"east_of_utc_crosses_midnight", "JST-9", 946654200000, "2000-01-01"},
                      // ...and the previous day just before midnight UTC, five hours west.
                      DayCase{"west_of_utc_stays_behind", "EST5", 1709251199999, "2024-02-29"},
                      DayCase{"west_of_utc_after_midnight_utc", "EST5", 1709251200000 + 3600000,
                              "2024-02-29"},
                      DayCase{"epoch", "UTC0", 0, "1970-01-01"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NowMs, reads_the_wall_clock_in_milliseconds) {
  // Not time(): it reads the coarse clock, which may lag the wall clock by a scheduler tick and
  // so end a second before the reading it should bound.
  const auto wall_ms = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  const int64_t before = wall_ms();
  const int64_t now = now_ms();
  const int64_t after = wall_ms();
  EXPECT_GE(now, before);
  EXPECT_LE(now, after);
}

TEST(SystemClockTest, monotonic_reading_never_goes_back) {
  const Clock& clock = system_clock();
  int64_t last = clock.monotonic_ms();
  for (int i = 0; i < 1000; ++i) {
    const int64_t next = clock.monotonic_ms();
    EXPECT_GE(next, last);
    last = next;
  }
}

// Runs after every exit handler registered later, static destructors included.
void read_the_clock_at_exit() {
  const Clock& clock = system_clock();
  if (clock.now_ms() <= 0 || clock.monotonic_ms() < 0) std::_Exit(3);
}

// Exit handlers and threads outside any runtime may read the clock while main returns; an exit
// handler registered before the clock's first use stands in for them, deterministically.
TEST(SystemClockDeathTest, stays_readable_while_the_process_exits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atexit(read_the_clock_at_exit);
        (void)system_clock().now_ms();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(FakeClockTest, moves_only_when_told) {
  test::FakeClock clock(1'000, 50);
  const Clock& as_clock = clock;
  EXPECT_EQ(as_clock.now_ms(), 1'000);
  EXPECT_EQ(as_clock.monotonic_ms(), 50);
  clock.advance_ms(250);
  EXPECT_EQ(as_clock.now_ms(), 1'250);
  EXPECT_EQ(as_clock.monotonic_ms(), 300);
  // A change of the system time moves the wall reading only.
  clock.set_now_ms(10);
  EXPECT_EQ(as_clock.now_ms(), 10);
  EXPECT_EQ(as_clock.monotonic_ms(), 300);
}

}  // namespace
}  // namespace vesperly
