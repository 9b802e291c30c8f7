// Reprocessing one local day of 1,000 stored blocks: a run that rewrites every block's class,
// and the steady run over an unchanged day, which stamps the day with one statement, beside
// baselines measured in the same run: a read of the same day's rows with the same statement
// shape that writes nothing, and that read followed by the day's stamp written block by block
// (how an unchanged day was stamped before) and written with the one statement. On the steady
// run "x_stamp_per_block" is its time over its own time with the per-block stamping put back
// (its time, plus the per-block stamping's, less the one statement's).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "activity/historical_reprocessing.h"
#include "bench/macsim_path.h"
#include "store/database.h"
#include "testing/scoped_time_zone.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

constexpr int kBlocks = 1000;
constexpr int64_t kMarch5 = 1'709'596'800'000;  // 2024-03-05T00:00:00Z

const char* const kApps[] = {"Code", "Slack", "Terminal", "Google Chrome", "zoom.us", "Notes"};

struct Store {
  test::ScopedTimeZone utc{"UTC"};
  test::TempHome home;
  AppHandle app;
};

bool fill_day(benchmark::State& state, const AppHandle& app) {
  auto db = db_write_lock(app);
  if (!db.ok()) {
    state.SkipWithError(db.error().c_str());
    return false;
  }
  (void)(*db)->exec("BEGIN");
  auto stmt = (*db)->prepare(
      "INSERT INTO activity_blocks_local(local_block_id, started_at_ms, ended_at_ms, "
      "duration_minutes, source_type, app_name, domain, title, capture_level, created_at_ms, "
      "metadata_json) VALUES(?1, ?2, ?2 + 60000, 1, ?3, ?4, ?5, ?6, 'deep_context', ?2, ?7)");
  for (int i = 0; i < kBlocks; ++i) {
    const bool browser = i % 6 == 3;
    (void)stmt->reset();
    (void)stmt->bind_text(1, "bench_" + std::to_string(i));
    (void)stmt->bind_int64(2, kMarch5 + static_cast<int64_t>(i) * 80'000);
    (void)stmt->bind_text(3, browser ? "browser" : "app");
    (void)stmt->bind_text(4, kApps[i % 6]);
    if (browser) {
      (void)stmt->bind_text(5, "github.com");
    } else {
      (void)stmt->bind_null(5);
    }
    (void)stmt->bind_text(6, "Window " + std::to_string(i));
    (void)stmt->bind_text(7, browser ? R"({"browserUrl":"https://github.com/acme/app/pull/1"})"
                                     : R"({"surfaceKind":"editor"})");
    (void)stmt->run();
  }
  (void)(*db)->exec("COMMIT");
  return true;
}

void BM_BaselineReadDay(benchmark::State& state) {
  Store store;
  if (!fill_day(state, store.app)) return;
  auto db = db_write_lock(store.app);
  auto stmt = (*db)->prepare(
      "SELECT local_block_id, started_at_ms, duration_minutes, source_type, app_name, domain, "
      "title, is_private, metadata_json, workflow_class, meeting_overlay_json FROM "
      "activity_blocks_local WHERE started_at_ms >= ?1 AND started_at_ms < ?2 ORDER BY "
      "started_at_ms ASC");
  for (auto _ : state) {
    (void)stmt->reset();
    (void)stmt->bind_int64(1, kMarch5);
    (void)stmt->bind_int64(2, kMarch5 + 86'400'000);
    size_t bytes = 0;
    while (stmt->step().value_or(false)) bytes += stmt->column_text(8).size();
    benchmark::DoNotOptimize(bytes);
  }
}

double g_stamp_per_block_ns = 0;
double g_stamp_once_ns = 0;

// The day read, then its stamp: block by block, or (with `once`) in one statement.
double read_then_stamp(benchmark::State& state, bool once) {
  Store store;
  if (!fill_day(state, store.app)) return 0;
  auto db = db_write_lock(store.app);
  auto read = (*db)->prepare(
      "SELECT local_block_id, started_at_ms, duration_minutes, source_type, app_name, domain, "
      "title, is_private, metadata_json, workflow_class, meeting_overlay_json FROM "
      "activity_blocks_local WHERE started_at_ms >= ?1 AND started_at_ms < ?2 ORDER BY "
      "started_at_ms ASC");
  auto per_block = (*db)->prepare(
      "UPDATE activity_blocks_local SET reprocessed_at_ms = ?1 WHERE local_block_id = ?2");
  auto whole_day = (*db)->prepare(
      "UPDATE activity_blocks_local SET reprocessed_at_ms = ?1 WHERE started_at_ms >= ?2 AND "
      "started_at_ms < ?3");
  int64_t now = 1;
  const auto begin = std::chrono::steady_clock::now();
  for (auto _ : state) {
    (void)read->reset();
    (void)read->bind_int64(1, kMarch5);
    (void)read->bind_int64(2, kMarch5 + 86'400'000);
    std::vector<std::string> ids;
    while (read->step().value_or(false)) ids.push_back(read->column_text(0));
    (void)(*db)->exec("BEGIN DEFERRED");
    ++now;
    if (once) {
      (void)whole_day->reset();
      (void)whole_day->bind_all(now, kMarch5, kMarch5 + 86'400'000);
      (void)whole_day->run();
    } else {
      for (const std::string& id : ids) {
        (void)per_block->reset();
        (void)per_block->bind_all(now, id);
        (void)per_block->run();
      }
    }
    (void)(*db)->exec("COMMIT");
  }
  const auto elapsed = std::chrono::steady_clock::now() - begin;
  if (state.iterations() == 0) return 0;
  return std::chrono::duration<double, std::nano>(elapsed).count() /
         static_cast<double>(state.iterations());
}

void BM_BaselineReadDayThenStampOnce(benchmark::State& state) {
  g_stamp_once_ns = read_then_stamp(state, true);
}

void BM_BaselineReadDayThenStampPerBlock(benchmark::State& state) {
  g_stamp_per_block_ns = read_then_stamp(state, false);
  if (g_stamp_per_block_ns > 0) {
    state.counters["x_stamp_once"] = g_stamp_once_ns / g_stamp_per_block_ns;
  }
}

void BM_ReprocessDayRewritingEveryBlock(benchmark::State& state) {
  Store store;
  if (!fill_day(state, store.app)) return;
  for (auto _ : state) {
    state.PauseTiming();
    {
      auto db = db_write_lock(store.app);
      (void)(*db)->exec("UPDATE activity_blocks_local SET workflow_class = NULL");
    }
    state.ResumeTiming();
    auto report = reprocess_day_blocking(store.app, "2024-03-05");
    if (!report.ok()) {
      state.SkipWithError(report.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(report->workflow_class_changed);
  }
  state.counters["blocks"] = kBlocks;
}

void BM_ReprocessDayUnchanged(benchmark::State& state) {
  Store store;
  if (!fill_day(state, store.app)) return;
  (void)reprocess_day_blocking(store.app, "2024-03-05");
  const auto begin = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto report = reprocess_day_blocking(store.app, "2024-03-05");
    if (!report.ok()) {
      state.SkipWithError(report.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(report->blocks_processed);
  }
  const auto elapsed = std::chrono::steady_clock::now() - begin;
  state.counters["blocks"] = kBlocks;
  if (state.iterations() > 0 && g_stamp_per_block_ns > 0 && g_stamp_once_ns > 0) {
    const double ns = std::chrono::duration<double, std::nano>(elapsed).count() /
                      static_cast<double>(state.iterations());
    state.counters["x_stamp_per_block"] = ns / (ns + g_stamp_per_block_ns - g_stamp_once_ns);
  }
}

BENCHMARK(BM_BaselineReadDay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineReadDayThenStampOnce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineReadDayThenStampPerBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReprocessDayRewritingEveryBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReprocessDayUnchanged)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vesperly

VESPERLY_BENCHMARK_MAIN();
