// The computed views over stored blocks, on blocks as capture stores them (bench/captured_month.h:
// a month of days of 800 blocks, and four times that, every title distinct): the today
// projection's rebuild and the home summary over today, the insights over 30 and 7 days. Each is
// timed in turn with a bare read of the same rows (every column of each row read by index into
// one plain record, on the connection the view uses) within each iteration; "x_baseline" is the view's time
// over its baseline's. The 7-day insights beside the 30-day ones show how the view grows with
// the days it reads.
// The database is filled on first use in a temporary home, and again for the next scale.
#include <benchmark/benchmark.h>

#include <functional>
#include <string>

#include "bench/captured_month.h"
#include "bench/macsim_path.h"
#include "bench/paired_run.h"
#include "store/database.h"
#include "testing/fake_clock.h"
#include "views/local_home_summary.h"
#include "views/today_projection.h"
#include "views/weekly_insights.h"

namespace vesperly {
namespace {

using bench::CapturedMonth;

constexpr int64_t kDayMs = 86'400'000;

// Every column of the rows starting at or after `since`, read bare on the reader or the writer.
int64_t bare_since(benchmark::State& state, const CapturedMonth& m, bool writer, int64_t since) {
  auto db = writer ? db_write_lock(m.app) : db_read_lock(m.app);
  if (!db.ok()) {
    state.SkipWithError(db.error().c_str());
    return -1;
  }
  auto stmt = (*db)->prepare_cached(
      "SELECT * FROM activity_blocks_local WHERE started_at_ms >= ?1 ORDER BY started_at_ms ASC");
  if (!stmt.ok() || !(*stmt)->bind_int64(1, since).ok()) {
    state.SkipWithError(stmt.ok() ? "bind failed" : stmt.error().c_str());
    return -1;
  }
  std::string error;
  const int64_t rows = bench::bare_read(**stmt, error, bench::BareKeep::kOneRecord);
  if (rows < 0) state.SkipWithError(error.c_str());
  return rows;
}

void BM_projection_rebuild_today(benchmark::State& state) {
  CapturedMonth* m = bench::month_for(state);
  if (m == nullptr) return;
  test::FakeClock clock(m->now_ms());
  bench::run_paired(
      state, [&] { return bare_since(state, *m, true, m->today().start_ms); },
      [&]() -> int64_t {
        auto db = db_write_lock(m->app);
        if (!db.ok()) {
          state.SkipWithError(db.error().c_str());
          return -1;
        }
        auto cell = compute_projection_from_db(**db, clock);
        if (!cell.ok()) {
          state.SkipWithError(cell.error().c_str());
          return -1;
        }
        return cell->projection.today_blocks_count;
      });
}

// Its "rows" counter counts the active minutes of the summary. A first reading has the reader
// connection forget every text it checked before each iteration (untimed); otherwise the summary
// reads again what the connection has read before, as showing the day again does.
void home_summary_today(benchmark::State& state, bool first_reading) {
  CapturedMonth* m = bench::month_for(state);
  if (m == nullptr) return;
  test::FakeClock clock(m->now_ms());
  std::function<void()> before;
  if (first_reading) before = [&] { bench::forget_checked_texts(state, *m); };
  bench::run_paired(
      state, [&] { return bare_since(state, *m, false, m->today().start_ms); },
      [&]() -> int64_t {
        auto summary = get_local_home_summary_blocking(m->app, clock);
        if (!summary.ok()) {
          state.SkipWithError(summary.error().c_str());
          return -1;
        }
        return summary->metrics.active_time_minutes;
      },
      before);
}

void BM_home_summary_today(benchmark::State& state) { home_summary_today(state, false); }
void BM_home_summary_today_first_reading(benchmark::State& state) {
  home_summary_today(state, true);
}

// Its "rows" counter counts the days of the trend.
void insights_over(benchmark::State& state, int64_t days) {
  CapturedMonth* m = bench::month_for(state);
  if (m == nullptr) return;
  test::FakeClock clock(m->now_ms());
  bench::run_paired(
      state, [&] { return bare_since(state, *m, false, m->now_ms() - days * kDayMs); },
      [&]() -> int64_t {
        auto result = insights(m->app, days, clock);
        if (!result.ok()) {
          state.SkipWithError(result.error().c_str());
          return -1;
        }
        return static_cast<int64_t>(result->trend.size());
      });
}

void BM_insights_30_days(benchmark::State& state) { insights_over(state, 30); }
void BM_insights_7_days(benchmark::State& state) { insights_over(state, 7); }

// All of one scale before the next: a change of scale fills the store again.
void register_all() {
  for (int scale : {1, 4}) {
    const auto add = [&](const char* name, void (*fn)(benchmark::State&),
                         benchmark::TimeUnit unit) {
      benchmark::RegisterBenchmark(name, fn)->Arg(scale)->Unit(unit)->UseManualTime();
    };
    add("BM_projection_rebuild_today", BM_projection_rebuild_today, benchmark::kMicrosecond);
    add("BM_home_summary_today", BM_home_summary_today, benchmark::kMicrosecond);
    add("BM_home_summary_today_first_reading", BM_home_summary_today_first_reading,
        benchmark::kMicrosecond);
    add("BM_insights_7_days", BM_insights_7_days, benchmark::kMillisecond);
    add("BM_insights_30_days", BM_insights_30_days, benchmark::kMillisecond);
  }
}

const bool kRegistered = (register_all(), true);

}  // namespace
}  // namespace vesperly

VESPERLY_BENCHMARK_MAIN()
