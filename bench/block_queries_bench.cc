// The block listings (today's blocks, a 30-day range, recent activity and the pending blocks)
// on blocks as capture stores them (bench/captured_month.h: a month of days of 800 blocks, and
// four times that, every title distinct). Each listing is timed in turn with a bare step over
// the same rows within each iteration: the same statement on the same connection, every column
// read once, by index, into a plain record. "x_baseline" is the listing's time over its
// baseline's. The store is filled on first use in a temporary home, and again for the next scale.
#include <benchmark/benchmark.h>

#include <functional>
#include <optional>
#include <string>

#include "activity/block_queries.h"
#include "base/local_day.h"
#include "bench/captured_month.h"
#include "bench/macsim_path.h"
#include "bench/paired_run.h"
#include "store/database.h"
#include "testing/fake_clock.h"

namespace vesperly {
namespace {

using bench::CapturedMonth;

constexpr int kRangeDays = 30;

int scale_of(const benchmark::State& state) { return static_cast<int>(state.range(0)); }

// The 30 days before today.
RangeArgs range(const CapturedMonth& d) {
  return RangeArgs{local_midnight(d.day(bench::kMonthTodayIndex - kRangeDays)).first_instant_ms,
                   d.today().start_ms - 1};
}

// The bare step: `sql` with up to two bounds, on the reader, read bare, its rows kept as `keep`
// says (as a list beside a listing that keeps its blocks, one record beside one that hands
// each on).
int64_t bare_step(benchmark::State& state, const CapturedMonth& d, const std::string& sql,
                  std::optional<int64_t> lower, std::optional<int64_t> upper,
                  bench::BareKeep keep = bench::BareKeep::kList) {
  auto db = db_read_lock(d.app);
  if (!db.ok()) {
    state.SkipWithError(db.error().c_str());
    return -1;
  }
  auto stmt = (*db)->prepare_cached(sql);
  if (!stmt.ok()) {
    state.SkipWithError(stmt.error().c_str());
    return -1;
  }
  Statement& s = **stmt;
  if (lower) (void)s.bind_int64(1, *lower);
  if (upper) (void)s.bind_int64(2, *upper);
  std::string error;
  const int64_t rows = bench::bare_read(s, error, keep);
  if (rows < 0) state.SkipWithError(error.c_str());
  return rows;
}

// Whether a listing's reader has checked its texts before: a second reading of the same rows on
// one connection (showing a day again) or the first one (the connection forgets every text it
// checked before each iteration, untimed).
enum class Reading { kAgain, kFirst };

// A listing run through the reader, as the commands run it, beside its bare step.
template <typename List>
void run_listing(benchmark::State& state, const std::string& sql, std::optional<int64_t> lower,
                 std::optional<int64_t> upper, List list, Reading reading = Reading::kAgain) {
  CapturedMonth* d = bench::month_for(state);
  if (d == nullptr) return;
  std::function<void()> before;
  if (reading == Reading::kFirst) before = [&] { bench::forget_checked_texts(state, *d); };
  bench::run_paired(
      state, [&] { return bare_step(state, *d, sql, lower, upper); },
      [&]() -> int64_t {
        auto blocks = list(*d);
        if (!blocks.ok()) {
          state.SkipWithError(blocks.error().c_str());
          return -1;
        }
        benchmark::DoNotOptimize(blocks->data());
        return static_cast<int64_t>(blocks->size());
      },
      before);
}

constexpr const char* kTodaySql =
    "SELECT * FROM activity_blocks_local WHERE started_at_ms >= ?1 AND started_at_ms < ?2 "
    "ORDER BY started_at_ms ASC";
constexpr const char* kRangeSql =
    "SELECT * FROM activity_blocks_local WHERE started_at_ms >= ?1 AND started_at_ms <= ?2 "
    "ORDER BY started_at_ms ASC";

// A day's worth of rows at each scale for the two counted listings.
int64_t day_count(const benchmark::State& state) {
  return bench::kBlocksPerDay * scale_of(state);
}

void today_blocks_read(benchmark::State& state, Reading reading) {
  const LocalDayWindow day = bench::captured_month(scale_of(state)).today();
  run_listing(
      state, kTodaySql, day.start_ms, day.end_ms,
      [&](CapturedMonth& d) {
        test::FakeClock clock(d.now_ms());
        auto db = db_read_lock(d.app);
        if (!db.ok()) return Result<std::vector<ActivityBlock>>(Error{db.error()});
        return today_blocks(d.app, **db, clock);
      },
      reading);
}

void BM_today_blocks(benchmark::State& state) { today_blocks_read(state, Reading::kAgain); }
void BM_today_blocks_first_reading(benchmark::State& state) {
  today_blocks_read(state, Reading::kFirst);
}

// The range as the browser bridge reads it, each block handed on as its row is read and none
// kept (what the bridge then writes of it is the replies' cost, timed below), beside the bare
// read of the same rows into one record.
void BM_list_local_blocks_range_30_days(benchmark::State& state) {
  const RangeArgs r = range(bench::captured_month(scale_of(state)));
  CapturedMonth* d = bench::month_for(state);
  if (d == nullptr) return;
  bench::run_paired(
      state,
      [&] {
        return bare_step(state, *d, kRangeSql, r.start_ms, r.end_ms, bench::BareKeep::kOneRecord);
      },
      [&]() -> int64_t {
        int64_t handed = 0;
        Status listed =
            list_local_blocks_range_into(d->app, r.start_ms, r.end_ms, [&](ActivityBlock&& b) {
              benchmark::DoNotOptimize(b);
              ++handed;
              return true;
            });
        if (!listed.ok()) {
          state.SkipWithError(listed.error().c_str());
          return -1;
        }
        return handed;
      });
}

void BM_recent_activity(benchmark::State& state) {
  const uint64_t n = static_cast<uint64_t>(day_count(state));
  run_listing(state,
              "SELECT * FROM activity_blocks_local ORDER BY started_at_ms DESC LIMIT " +
                  std::to_string(n),
              std::nullopt, std::nullopt, [&](CapturedMonth& d) {
                auto db = db_read_lock(d.app);
                if (!db.ok()) return Result<std::vector<ActivityBlock>>(Error{db.error()});
                return recent_activity(d.app, **db, n);
              });
}

void BM_list_pending_blocks(benchmark::State& state) {
  const int64_t limit = day_count(state);
  run_listing(state,
              "SELECT * FROM activity_blocks_local WHERE synced_at_ms IS NULL ORDER BY "
              "started_at_ms ASC LIMIT " +
                  std::to_string(limit),
              std::nullopt, std::nullopt, [&](CapturedMonth& d) {
                auto db = db_read_lock(d.app);
                if (!db.ok()) return Result<std::vector<ActivityBlock>>(Error{db.error()});
                return list_pending_blocks(**db, limit, ExclusionLists{});
              });
}

// The command's whole answer, as list_local_activity_blocks and list_activity_blocks give it:
// the reply text written block by block as the rows are read. Its "rows" counter counts the
// reply's kilobytes.
template <typename List>
void run_reply(benchmark::State& state, const std::string& sql, int64_t lower, int64_t upper,
               List list) {
  CapturedMonth* d = bench::month_for(state);
  if (d == nullptr) return;
  bench::run_paired(
      state, [&] { return bare_step(state, *d, sql, lower, upper); },
      [&]() -> int64_t {
        ActivityBlockListText reply;
        Status listed = list(*d, [&](ActivityBlock&& b) { return reply.add(b); });
        if (!listed.ok()) {
          state.SkipWithError(listed.error().c_str());
          return -1;
        }
        const std::string text = std::move(reply).finish();
        benchmark::DoNotOptimize(text.data());
        return static_cast<int64_t>(text.size() / 1024);
      });
}

void BM_today_reply(benchmark::State& state) {
  const LocalDayWindow day = bench::captured_month(scale_of(state)).today();
  run_reply(state, kTodaySql, day.start_ms, day.end_ms,
            [&](CapturedMonth& d, const BlockSink& out) {
              test::FakeClock clock(d.now_ms());
              return list_local_blocks_into(d.app, std::nullopt, out, clock);
            });
}

void BM_range_reply_30_days(benchmark::State& state) {
  const RangeArgs r = range(bench::captured_month(scale_of(state)));
  run_reply(state, kRangeSql, r.start_ms, r.end_ms, [&](CapturedMonth& d, const BlockSink& out) {
    return list_blocks_into(d.app, r, out);
  });
}

// All of one scale before the next: a change of scale fills the store again.
void register_all() {
  for (int scale : {1, 4}) {
    const auto add = [&](const char* name, void (*fn)(benchmark::State&),
                         benchmark::TimeUnit unit) {
      benchmark::RegisterBenchmark(name, fn)->Arg(scale)->Unit(unit)->UseManualTime();
    };
    add("BM_today_blocks", BM_today_blocks, benchmark::kMicrosecond);
    add("BM_today_blocks_first_reading", BM_today_blocks_first_reading, benchmark::kMicrosecond);
    add("BM_list_local_blocks_range_30_days", BM_list_local_blocks_range_30_days,
        benchmark::kMillisecond);
    add("BM_recent_activity", BM_recent_activity, benchmark::kMicrosecond);
    add("BM_list_pending_blocks", BM_list_pending_blocks, benchmark::kMicrosecond);
    add("BM_today_reply", BM_today_reply, benchmark::kMicrosecond);
    add("BM_range_reply_30_days", BM_range_reply_30_days, benchmark::kMillisecond);
  }
}

const bool kRegistered = (register_all(), true);

}  // namespace
}  // namespace vesperly

VESPERLY_BENCHMARK_MAIN()
