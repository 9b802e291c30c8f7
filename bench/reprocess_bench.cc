// Reprocessing one local day of 1,000 stored blocks: a run that rewrites every block's class,
// and the steady run that only restamps, beside a baseline that reads the same day's rows with
// the same statement shape and writes nothing, measured in the same run.
#include <benchmark/benchmark.h>

#include <string>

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
  for (auto _ : state) {
    auto report = reprocess_day_blocking(store.app, "2024-03-05");
    if (!report.ok()) {
      state.SkipWithError(report.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(report->blocks_processed);
  }
  state.counters["blocks"] = kBlocks;
}

BENCHMARK(BM_BaselineReadDay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReprocessDayRewritingEveryBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReprocessDayUnchanged)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vesperly

VESPERLY_BENCHMARK_MAIN();
