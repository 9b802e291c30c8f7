// The two computed views over stored blocks: the today projection's rebuild over a day of 2,000
// blocks, and the multi-day insights over a 30-day window of 20,000 blocks (the same day plus
// 29 earlier ones), each beside a bare read of the same rows (the statement stepped by the engine
// with one column read, no rows decoded), measured in the same run; "x_baseline" is the view's
// time over its baseline's. Blocks carry a small metadata object (about 300 bytes), a mix of
// applications, workflow classes and meeting overlays.
// The database is built once per run, on first use, in a temporary home.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "bench/macsim_path.h"
#include "store/database.h"
#include "base/local_day.h"
#include "testing/temp_home.h"
#include "views/today_projection.h"
#include "views/weekly_insights.h"

namespace vesperly {
namespace {

constexpr int64_t kSecond = 1'000;
constexpr int64_t kMinute = 60 * kSecond;
constexpr int kDays = 30;
constexpr int kTodayBlocks = 2'000;
constexpr int kTotalBlocks = 20'000;
constexpr int kEarlierBlocksPerDay = (kTotalBlocks - kTodayBlocks) / (kDays - 1);  // 620
// The first day of the window takes what the even split leaves over, so the window holds 20,000.
constexpr int kLeftOver = kTotalBlocks - kTodayBlocks - kEarlierBlocksPerDay * (kDays - 1);

constexpr const char* kApps[] = {"Visual Studio Code", "Safari", "Slack", "Zoom", "Terminal",
                                 "Notes", "Mail"};
constexpr const char* kClasses[] = {"deep_work",           "knowledge_synthesis",
                                    "workflow_management", "operational_support",
                                    "personal_other",      "deep_work"};

struct MonthOfBlocks {
  test::TempHome home;
  AppHandle app;
  CivilDate today{2025, 6, 30};
  std::string error;

  int64_t now_ms() const { return local_midnight(today).first_instant_ms + 23 * 60 * kMinute; }
  int64_t today_start() const { return local_midnight(today).first_instant_ms; }

  MonthOfBlocks() {
    auto db = db_write_lock(app);
    if (!db.ok()) {
      error = db.error();
      return;
    }
    Connection& conn = **db;
    auto insert = conn.prepare(
        "INSERT INTO activity_blocks_local(local_block_id, started_at_ms, ended_at_ms, "
        "duration_minutes, source_type, app_name, domain, title, capture_level, switch_count, "
        "target_category, workflow_class, meeting_overlay_json, created_at_ms, metadata_json) "
        "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, 'Window title', 'deep_context', ?8, ?9, ?10, ?11, "
        "?3, ?12)");
    if (!insert.ok() || !conn.exec("BEGIN").ok()) {
      error = insert.ok() ? conn.last_error() : insert.error();
      return;
    }
    int n = 0;
    for (int d = kDays - 1; d >= 0; --d) {
      const CivilDate date = add_days(today, -d);
      const int blocks = d == 0              ? kTodayBlocks
                         : d == kDays - 1 ? kEarlierBlocksPerDay + kLeftOver
                                          : kEarlierBlocksPerDay;
      // Today's blocks come every 40 s (they overlap), the earlier days' every 90 s.
      const int64_t step = d == 0 ? 40 * kSecond : 90 * kSecond;
      const int64_t first = local_midnight(date).first_instant_ms + 10 * kMinute;
      for (int k = 0; k < blocks; ++k, ++n) {
        const int64_t start = first + k * step;
        const int64_t minutes = 1 + n % 3;
        const char* app_name = kApps[n % std::size(kApps)];
        const bool meeting = std::string(app_name) == "Zoom";
        const nlohmann::json metadata = {
            {"surfaceKind", "editor"},
            {"activityKind", "coding"},
            {"contextTitle", "views_bench.cc — vesperly"},
            {"workspaceHint", "vesperly"},
            {"interactionShape", "steady"},
            {"interactionMode", "typing"},
            {"interactionConfidence", 0.7},
            {"interactionEvidence", {{"keys", 120 + n % 50}, {"clicks", n % 7}}},
            {"identityAnchorKey", "workspace:vesperly"}};
        Statement& s = *insert;
        (void)s.reset();
        const bool ok =
            s.bind_text(1, "blk_" + std::to_string(n)).ok() && s.bind_int64(2, start).ok() &&
            s.bind_int64(3, start + minutes * kMinute).ok() && s.bind_int64(4, minutes).ok() &&
            s.bind_text(5, meeting ? "meeting" : "app").ok() && s.bind_text(6, app_name).ok() &&
            (n % 2 ? s.bind_text(7, "docs.example.com") : s.bind_null(7)).ok() &&
            s.bind_int64(8, n % 4).ok() &&
            (n % 5 ? s.bind_text(9, kClasses[n % std::size(kClasses)]) : s.bind_null(9)).ok() &&
            s.bind_text(10, kClasses[(n + 1) % std::size(kClasses)]).ok() &&
            (meeting ? s.bind_text(11, R"({"active":true,"provider":"zoom"})") : s.bind_null(11))
                .ok() &&
            s.bind_text(12, metadata.dump()).ok() && s.run().ok();
        if (!ok) {
          error = conn.last_error();
          return;
        }
      }
    }
    if (!conn.exec("COMMIT").ok()) error = conn.last_error();
  }
};

// Destroyed at exit, which removes the temporary home and its database.
MonthOfBlocks& month() {
  static MonthOfBlocks fixture;
  return fixture;
}

bool fixture_ready(benchmark::State& state) {
  if (!month().error.empty()) {
    state.SkipWithError(month().error.c_str());
    return false;
  }
  return true;
}

double g_projection_baseline_ns = 0;
double g_insights_baseline_ns = 0;

template <typename Body>
double run_timed(benchmark::State& state, Body body) {
  int64_t rows = 0;
  const auto begin = std::chrono::steady_clock::now();
  for (auto _ : state) {
    rows = body();
    if (rows < 0) return 0;
  }
  const auto elapsed = std::chrono::steady_clock::now() - begin;
  state.counters["rows"] = static_cast<double>(rows);
  if (state.iterations() == 0) return 0;
  return std::chrono::duration<double, std::nano>(elapsed).count() /
         static_cast<double>(state.iterations());
}

// The rows a view reads, stepped with one column read, on the connection the view uses.
int64_t step_only(benchmark::State& state, bool writer, int64_t since, const char* sql) {
  auto db = writer ? db_write_lock(month().app) : db_read_lock(month().app);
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
  (void)s.bind_int64(1, since);
  int64_t rows = 0;
  int64_t sum = 0;
  while (s.step().value_or(false)) {
    sum += s.column_int64(1);
    ++rows;
  }
  benchmark::DoNotOptimize(sum);
  (void)s.reset();
  return rows;
}

void BM_projection_day_rows_stepped_baseline(benchmark::State& state) {
  if (!fixture_ready(state)) return;
  g_projection_baseline_ns = run_timed(state, [&] {
    return step_only(state, true, month().today_start(),
                     "SELECT app_name, duration_minutes, source_type, target_category, "
                     "workflow_class, meeting_overlay_json, started_at_ms, local_block_id FROM "
                     "activity_blocks_local WHERE started_at_ms >= ?1 ORDER BY started_at_ms ASC");
  });
}
BENCHMARK(BM_projection_day_rows_stepped_baseline)->Unit(benchmark::kMicrosecond);

void BM_projection_rebuild_2000_blocks(benchmark::State& state) {
  if (!fixture_ready(state)) return;
  FakeClock clock(month().now_ms());
  const double ns = run_timed(state, [&]() -> int64_t {
    auto db = db_write_lock(month().app);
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
  if (g_projection_baseline_ns > 0) state.counters["x_baseline"] = ns / g_projection_baseline_ns;
}
BENCHMARK(BM_projection_rebuild_2000_blocks)->Unit(benchmark::kMicrosecond);

void BM_insights_window_rows_stepped_baseline(benchmark::State& state) {
  if (!fixture_ready(state)) return;
  g_insights_baseline_ns = run_timed(state, [&] {
    return step_only(state, false, month().now_ms() - int64_t{kDays} * 86'400'000,
                     "SELECT * FROM activity_blocks_local WHERE started_at_ms >= ?1 ORDER BY "
                     "started_at_ms ASC");
  });
}
BENCHMARK(BM_insights_window_rows_stepped_baseline)->Unit(benchmark::kMillisecond);

void BM_insights_30_days_20000_blocks(benchmark::State& state) {
  if (!fixture_ready(state)) return;
  FakeClock clock(month().now_ms());
  // Its "rows" counter counts the days of the trend.
  const double ns = run_timed(state, [&]() -> int64_t {
    auto result = insights(month().app, kDays, clock);
    if (!result.ok()) {
      state.SkipWithError(result.error().c_str());
      return -1;
    }
    return static_cast<int64_t>(result->trend.size());
  });
  if (g_insights_baseline_ns > 0) state.counters["x_baseline"] = ns / g_insights_baseline_ns;
}
BENCHMARK(BM_insights_30_days_20000_blocks)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vesperly

VESPERLY_BENCHMARK_MAIN();
