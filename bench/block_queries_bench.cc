// The block listings on a year of blocks (about 150,000 rows, 411 a day from 07:00, each with
// resolver metadata of about 1.7 KB as flushed blocks carry): today's blocks and a 30-day range
// read, each beside the same statement merely stepped by the engine (no rows decoded), measured
// in the same run; "x_baseline" is the listing's time over its baseline's.
// The database is built once per run, on first use, in a temporary home.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "activity/block_queries.h"
#include "base/local_day.h"
#include "bench/macsim_path.h"
#include "context/resolved_context.h"
#include "store/database.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

constexpr int kDays = 365;
constexpr int kBlocksPerDay = 411;
constexpr int64_t kMinute = 60'000;
constexpr int kTodayIndex = 180;
constexpr int kRangeFirstDay = 150;
constexpr int kRangeDays = 30;

struct AppProfile {
  const char* app;
  const char* domain;  // nullptr for a desktop application
  const char* title;
  SurfaceKind surface;
};

constexpr AppProfile kProfiles[] = {
    {"Visual Studio Code", nullptr, "block_queries.cc — vesperly", SurfaceKind::kEditor},
    {"Safari", "docs.example.com", "Statement cache — Reference", SurfaceKind::kBrowser},
    {"Slack", nullptr, "#engineering — Team", SurfaceKind::kDocument},
    {"Google Chrome", "tracker.example.com", "Sprint board", SurfaceKind::kTracker},
    {"Terminal", nullptr, "ninja — build", SurfaceKind::kTerminal},
};

std::string metadata_text(const AppProfile& p, int n) {
  ResolvedContext context;
  context.app.name = p.app;
  context.app.process = p.app;
  context.surface = {p.surface, 0.9f};
  context.container = ResolvedStructuredField{"workspace", "vesperly", "/Users/me/src/vesperly",
                                              "workspace:vesperly", 0.85f};
  context.artifact = ResolvedStructuredField{
      "file", "block_queries.cc", "/Users/me/src/vesperly/src/activity", "file:bq", 0.8f};
  context.identity_anchor =
      ResolvedIdentityField{"workspace", "vesperly", "workspace:vesperly", 0.82f};
  context.raw.window_title = p.title;
  if (p.domain) context.raw.domain = p.domain;
  context.source.strategies = {ResolutionStrategy::kTitleParser,
                               ResolutionStrategy::kBreadcrumbParser};
  context.source.overall_confidence = 0.84f;

  nlohmann::json facts = nlohmann::json::array();
  for (int i = 0; i < 4; ++i) {
    facts.push_back({{"field", "artifact"},
                     {"value", "src/activity/unit_" + std::to_string(i) + ".cc"},
                     {"confidence", 0.6 + i * 0.05},
                     {"source", i % 2 ? "title_parser" : "document_path"}});
  }
  nlohmann::json meta = {{"rawContext", {{"appName", p.app}, {"windowTitle", p.title}, {"seq", n}}},
                         {"candidateFacts", facts},
                         {"resolvedContext", resolved_context_to_json(context)},
                         {"resolutionMeta", resolution_meta_to_json(context.source)},
                         {"surfaceKind", "editor"},
                         {"activityKind", "coding"},
                         {"workspaceHint", "vesperly"},
                         {"interactionShape", "steady"},
                         {"interactionMode", "typing"},
                         {"interactionConfidence", 0.7},
                         {"interactionSource", "native_input"},
                         {"interactionEvidence", {{"keys", 120 + n % 50}, {"clicks", n % 7}}}};
  return meta.dump();
}

// One year of blocks in a store opened as the program opens it.
struct YearOfBlocks {
  test::TempHome home;
  AppHandle app;
  int64_t metadata_bytes = 0;
  std::string error;

  CivilDate day(int index) const { return add_days(CivilDate{2025, 1, 1}, index); }

  YearOfBlocks() {
    auto db = db_write_lock(app);
    if (!db.ok()) {
      error = db.error();
      return;
    }
    Connection& conn = **db;
    auto insert = conn.prepare(
        "INSERT INTO activity_blocks_local(local_block_id, started_at_ms, ended_at_ms, "
        "duration_minutes, source_type, app_name, domain, title, capture_level, idle_seconds, "
        "switch_count, sample_count, target_category, local_classification, created_at_ms, "
        "metadata_json, workflow_class) VALUES(?1, ?2, ?3, 2, ?4, ?5, ?6, ?7, 'deep_context', 3, "
        "1, 4, 'deep_work', 'deep_work', ?3, ?8, 'deep_work')");
    if (!insert.ok() || !conn.exec("BEGIN").ok()) {
      error = insert.ok() ? conn.last_error() : insert.error();
      return;
    }
    int n = 0;
    for (int d = 0; d < kDays; ++d) {
      const int64_t first = local_midnight(day(d)).first_instant_ms + 7 * 60 * kMinute;
      for (int k = 0; k < kBlocksPerDay; ++k, ++n) {
        const AppProfile& p = kProfiles[n % std::size(kProfiles)];
        const int64_t start = first + k * 2 * kMinute;
        const std::string metadata = metadata_text(p, n);
        metadata_bytes += static_cast<int64_t>(metadata.size());
        Statement& s = *insert;
        (void)s.reset();
        const bool ok =
            s.bind_text(1, "blk_" + std::to_string(n)).ok() && s.bind_int64(2, start).ok() &&
            s.bind_int64(3, start + 2 * kMinute).ok() &&
            s.bind_text(4, p.domain ? "browser" : "app").ok() && s.bind_text(5, p.app).ok() &&
            (p.domain ? s.bind_text(6, p.domain) : s.bind_null(6)).ok() &&
            s.bind_text(7, p.title).ok() && s.bind_text(8, metadata).ok() && s.run().ok();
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
YearOfBlocks& year() {
  static YearOfBlocks fixture;
  return fixture;
}

LocalDayWindow today(const YearOfBlocks& y) { return local_day_window(y.day(kTodayIndex)); }

RangeArgs range(const YearOfBlocks& y) {
  return RangeArgs{local_midnight(y.day(kRangeFirstDay)).first_instant_ms,
                   local_midnight(y.day(kRangeFirstDay + kRangeDays)).first_instant_ms - 1};
}

double g_today_baseline_ns = 0;
double g_range_baseline_ns = 0;

// Times the loop body itself, so a listing can be set beside its baseline.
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
  state.counters["metadata_bytes"] =
      static_cast<double>(year().metadata_bytes) / (kDays * kBlocksPerDay);
  if (state.iterations() == 0) return 0;
  return std::chrono::duration<double, std::nano>(elapsed).count() /
         static_cast<double>(state.iterations());
}

// The engine's share: the same statement stepped with one column read, on the reader.
int64_t step_only(benchmark::State& state, int64_t lower, int64_t upper, const char* sql) {
  auto db = db_read_lock(year().app);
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
  (void)s.bind_int64(1, lower);
  (void)s.bind_int64(2, upper);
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

bool fixture_ready(benchmark::State& state) {
  if (!year().error.empty()) {
    state.SkipWithError(year().error.c_str());
    return false;
  }
  return true;
}

void BM_today_rows_stepped_baseline(benchmark::State& state) {
  if (!fixture_ready(state)) return;
  const LocalDayWindow day = today(year());
  g_today_baseline_ns = run_timed(state, [&] {
    return step_only(state, day.start_ms, day.end_ms,
                     "SELECT * FROM activity_blocks_local WHERE started_at_ms >= ?1 AND "
                     "started_at_ms < ?2 ORDER BY started_at_ms ASC");
  });
}
BENCHMARK(BM_today_rows_stepped_baseline)->Unit(benchmark::kMicrosecond);

void BM_today_blocks(benchmark::State& state) {
  if (!fixture_ready(state)) return;
  const LocalDayWindow day = today(year());
  FakeClock clock(day.start_ms + 12 * 60 * kMinute);
  const double ns = run_timed(state, [&]() -> int64_t {
    auto db = db_read_lock(year().app);
    if (!db.ok()) {
      state.SkipWithError(db.error().c_str());
      return -1;
    }
    auto blocks = today_blocks(year().app, **db, clock);
    if (!blocks.ok()) {
      state.SkipWithError(blocks.error().c_str());
      return -1;
    }
    return static_cast<int64_t>(blocks->size());
  });
  if (g_today_baseline_ns > 0) state.counters["x_baseline"] = ns / g_today_baseline_ns;
}
BENCHMARK(BM_today_blocks)->Unit(benchmark::kMicrosecond);

void BM_range_30_days_rows_stepped_baseline(benchmark::State& state) {
  if (!fixture_ready(state)) return;
  const RangeArgs r = range(year());
  g_range_baseline_ns = run_timed(state, [&] {
    return step_only(state, r.start_ms, r.end_ms,
                     "SELECT * FROM activity_blocks_local WHERE started_at_ms >= ?1 AND "
                     "started_at_ms <= ?2 ORDER BY started_at_ms ASC");
  });
}
BENCHMARK(BM_range_30_days_rows_stepped_baseline)->Unit(benchmark::kMillisecond);

void BM_list_local_blocks_range_30_days(benchmark::State& state) {
  if (!fixture_ready(state)) return;
  const RangeArgs r = range(year());
  const double ns = run_timed(state, [&]() -> int64_t {
    auto blocks = list_local_blocks_range(year().app, r.start_ms, r.end_ms);
    if (!blocks.ok()) {
      state.SkipWithError(blocks.error().c_str());
      return -1;
    }
    return static_cast<int64_t>(blocks->size());
  });
  if (g_range_baseline_ns > 0) state.counters["x_baseline"] = ns / g_range_baseline_ns;
}
BENCHMARK(BM_list_local_blocks_range_30_days)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vesperly

VESPERLY_BENCHMARK_MAIN()
