// The block listings (today's blocks, a 30-day range, recent activity and the pending blocks),
// each beside a bare step over the same rows in the same run: the same statement on the reader,
// every column read once into a plain record of texts and numbers. "x_baseline" is the listing's
// time over its baseline's. Each pair runs at one and four times the data (411 and 1,644 blocks a
// day, each with resolver metadata of about 1.7 KB as flushed blocks carry), so the growth of a
// listing with its rows shows beside the growth of its baseline.
// The database is built on first use in a temporary home, and filled again for the next scale.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "activity/block_queries.h"
#include "base/local_day.h"
#include "bench/macsim_path.h"
#include "context/resolved_context.h"
#include "store/database.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

// Enough days for a 30-day range that ends before today.
constexpr int kDays = 45;
constexpr int kBlocksPerDay = 411;
constexpr int64_t kMinute = 60'000;
constexpr int kTodayIndex = 40;
constexpr int kRangeFirstDay = 9;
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

// Days of blocks at the given scale, in a store opened as the program opens it.
struct DaysOfBlocks {
  test::TempHome home;
  AppHandle app;
  int scale = 1;
  int64_t metadata_bytes = 0;
  int64_t rows = 0;
  std::string error;

  CivilDate day(int index) const { return add_days(CivilDate{2025, 1, 1}, index); }
  int per_day() const { return kBlocksPerDay * scale; }

  explicit DaysOfBlocks(int s) { fill(s); }

  // Replaces every block with those of `s` times the data, in the same store: the program's
  // store path is settled once per process.
  void fill(int s) {
    scale = s;
    metadata_bytes = 0;
    rows = 0;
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
    if (!insert.ok() || !conn.exec("BEGIN").ok() ||
        !conn.exec("DELETE FROM activity_blocks_local").ok()) {
      error = insert.ok() ? conn.last_error() : insert.error();
      return;
    }
    // The same working day at every scale, its blocks shorter as they are more.
    const int64_t length = 2 * kMinute / scale;
    int n = 0;
    for (int d = 0; d < kDays; ++d) {
      const int64_t first = local_midnight(day(d)).first_instant_ms + 7 * 60 * kMinute;
      for (int k = 0; k < per_day(); ++k, ++n) {
        const AppProfile& p = kProfiles[n % std::size(kProfiles)];
        const int64_t start = first + k * length;
        const std::string metadata = metadata_text(p, n);
        metadata_bytes += static_cast<int64_t>(metadata.size());
        Statement& st = *insert;
        (void)st.reset();
        const bool ok =
            st.bind_text(1, "blk_" + std::to_string(n)).ok() && st.bind_int64(2, start).ok() &&
            st.bind_int64(3, start + length).ok() &&
            st.bind_text(4, p.domain ? "browser" : "app").ok() && st.bind_text(5, p.app).ok() &&
            (p.domain ? st.bind_text(6, p.domain) : st.bind_null(6)).ok() &&
            st.bind_text(7, p.title).ok() && st.bind_text(8, metadata).ok() && st.run().ok();
        if (!ok) {
          error = conn.last_error();
          return;
        }
      }
    }
    rows = n;
    if (!conn.exec("COMMIT").ok()) error = conn.last_error();
  }
};

// One scale's blocks at a time, filled again when the scale changes.
DaysOfBlocks& data(int scale) {
  static std::unique_ptr<DaysOfBlocks> current;
  if (!current) {
    current = std::make_unique<DaysOfBlocks>(scale);
  } else if (current->scale != scale) {
    current->fill(scale);
  }
  return *current;
}

LocalDayWindow today(const DaysOfBlocks& d) { return local_day_window(d.day(kTodayIndex)); }

RangeArgs range(const DaysOfBlocks& d) {
  return RangeArgs{local_midnight(d.day(kRangeFirstDay)).first_instant_ms,
                   local_midnight(d.day(kRangeFirstDay + kRangeDays)).first_instant_ms - 1};
}

// Baseline times by listing and scale, set by the baseline that runs just before its listing.
std::map<std::pair<std::string, int>, double>& baselines() {
  static std::map<std::pair<std::string, int>, double> times;
  return times;
}

// Times the loop body itself, so a listing can be set beside its baseline.
template <typename Body>
double run_timed(benchmark::State& state, const DaysOfBlocks& d, Body body) {
  // One untimed pass first, so neither a baseline nor a listing pays for pages the fill left
  // cold (the first measured after a fill otherwise looked several times slower).
  int64_t rows = body();
  if (rows < 0) return 0;
  const auto begin = std::chrono::steady_clock::now();
  for (auto _ : state) {
    rows = body();
    if (rows < 0) return 0;
  }
  const auto elapsed = std::chrono::steady_clock::now() - begin;
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["metadata_bytes"] =
      d.rows > 0 ? static_cast<double>(d.metadata_bytes) / static_cast<double>(d.rows) : 0;
  if (state.iterations() == 0) return 0;
  return std::chrono::duration<double, std::nano>(elapsed).count() /
         static_cast<double>(state.iterations());
}

// Every column of a row, read once, as the baseline's record holds it.
struct BareRow {
  int64_t id = 0;
  std::string local_block_id;
  int64_t started_at_ms = 0, ended_at_ms = 0, duration_minutes = 0;
  std::string source_type;
  std::optional<std::string> app_name, domain, title, icon_url;
  std::string capture_level;
  int64_t idle_seconds = 0, switch_count = 0, sample_count = 0;
  std::optional<std::string> target_category, target_project_id, local_classification;
  std::optional<int64_t> synced_at_ms;
  int64_t is_private = 0, created_at_ms = 0;
  std::optional<std::string> metadata_json, meeting_overlay_json, workflow_class;
};

std::optional<std::string> bare_text(const Statement& s, int i) {
  if (s.column_type(i) == SQLITE_NULL) return std::nullopt;
  return s.column_text(i);
}

// The engine's share and the least a reader does: the statement stepped on the reader, each
// row's columns read by name-free index into a record kept in a list.
int64_t bare_step(benchmark::State& state, const DaysOfBlocks& d, const char* sql,
                  std::optional<int64_t> lower, std::optional<int64_t> upper) {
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
  std::map<std::string, int> at;
  std::vector<BareRow> rows;
  while (s.step().value_or(false)) {
    if (at.empty()) {
      for (int i = 0; i < s.column_count(); ++i) at[s.column_name(i)] = i;
    }
    BareRow& r = rows.emplace_back();
    r.id = s.column_int64(at["id"]);
    r.local_block_id = s.column_text(at["local_block_id"]);
    r.started_at_ms = s.column_int64(at["started_at_ms"]);
    r.ended_at_ms = s.column_int64(at["ended_at_ms"]);
    r.duration_minutes = s.column_int64(at["duration_minutes"]);
    r.source_type = s.column_text(at["source_type"]);
    r.app_name = bare_text(s, at["app_name"]);
    r.domain = bare_text(s, at["domain"]);
    r.title = bare_text(s, at["title"]);
    r.icon_url = bare_text(s, at["icon_url"]);
    r.capture_level = s.column_text(at["capture_level"]);
    r.idle_seconds = s.column_int64(at["idle_seconds"]);
    r.switch_count = s.column_int64(at["switch_count"]);
    r.sample_count = s.column_int64(at["sample_count"]);
    r.target_category = bare_text(s, at["target_category"]);
    r.target_project_id = bare_text(s, at["target_project_id"]);
    r.local_classification = bare_text(s, at["local_classification"]);
    if (s.column_type(at["synced_at_ms"]) != SQLITE_NULL) {
      r.synced_at_ms = s.column_int64(at["synced_at_ms"]);
    }
    r.is_private = s.column_int64(at["is_private"]);
    r.created_at_ms = s.column_int64(at["created_at_ms"]);
    r.metadata_json = bare_text(s, at["metadata_json"]);
    r.meeting_overlay_json = bare_text(s, at["meeting_overlay_json"]);
    r.workflow_class = bare_text(s, at["workflow_class"]);
  }
  benchmark::DoNotOptimize(rows.data());
  (void)s.reset();
  return static_cast<int64_t>(rows.size());
}

bool fixture_ready(benchmark::State& state, const DaysOfBlocks& d) {
  if (!d.error.empty()) {
    state.SkipWithError(d.error.c_str());
    return false;
  }
  return true;
}

int scale_of(const benchmark::State& state) { return static_cast<int>(state.range(0)); }

void record_baseline(const benchmark::State& state, const char* listing, double ns) {
  baselines()[{listing, scale_of(state)}] = ns;
}

void report_ratio(benchmark::State& state, const char* listing, double ns) {
  const double base = baselines()[{listing, scale_of(state)}];
  if (base > 0) state.counters["x_baseline"] = ns / base;
}

// A listing run through the reader, as the commands run it.
template <typename List>
void run_listing(benchmark::State& state, const char* listing, List list) {
  DaysOfBlocks& d = data(scale_of(state));
  if (!fixture_ready(state, d)) return;
  const double ns = run_timed(state, d, [&]() -> int64_t {
    auto blocks = list(d);
    if (!blocks.ok()) {
      state.SkipWithError(blocks.error().c_str());
      return -1;
    }
    benchmark::DoNotOptimize(blocks->data());
    return static_cast<int64_t>(blocks->size());
  });
  report_ratio(state, listing, ns);
}

void run_baseline(benchmark::State& state, const char* listing, const char* sql,
                  std::optional<int64_t> lower, std::optional<int64_t> upper) {
  DaysOfBlocks& d = data(scale_of(state));
  if (!fixture_ready(state, d)) return;
  record_baseline(state, listing,
                  run_timed(state, d, [&] { return bare_step(state, d, sql, lower, upper); }));
}

constexpr const char* kTodaySql =
    "SELECT * FROM activity_blocks_local WHERE started_at_ms >= ?1 AND started_at_ms < ?2 "
    "ORDER BY started_at_ms ASC";
constexpr const char* kRangeSql =
    "SELECT * FROM activity_blocks_local WHERE started_at_ms >= ?1 AND started_at_ms <= ?2 "
    "ORDER BY started_at_ms ASC";

// A day's worth of rows at each scale for the two counted listings.
int64_t day_count(const benchmark::State& state) { return kBlocksPerDay * scale_of(state); }

void BM_today_rows_bare_step_baseline(benchmark::State& state) {
  const LocalDayWindow day = today(data(scale_of(state)));
  run_baseline(state, "today", kTodaySql, day.start_ms, day.end_ms);
}

void BM_today_blocks(benchmark::State& state) {
  run_listing(state, "today", [&](DaysOfBlocks& d) {
    FakeClock clock(today(d).start_ms + 12 * 60 * kMinute);
    auto db = db_read_lock(d.app);
    if (!db.ok()) return Result<std::vector<ActivityBlock>>(Error{db.error()});
    return today_blocks(d.app, **db, clock);
  });
}

void BM_range_30_days_rows_bare_step_baseline(benchmark::State& state) {
  const RangeArgs r = range(data(scale_of(state)));
  run_baseline(state, "range", kRangeSql, r.start_ms, r.end_ms);
}

void BM_list_local_blocks_range_30_days(benchmark::State& state) {
  run_listing(state, "range", [&](DaysOfBlocks& d) {
    const RangeArgs r = range(d);
    return list_local_blocks_range(d.app, r.start_ms, r.end_ms);
  });
}

void BM_recent_rows_bare_step_baseline(benchmark::State& state) {
  const std::string sql = "SELECT * FROM activity_blocks_local ORDER BY started_at_ms DESC LIMIT " +
                          std::to_string(day_count(state));
  run_baseline(state, "recent", sql.c_str(), std::nullopt, std::nullopt);
}

void BM_recent_activity(benchmark::State& state) {
  const uint64_t n = static_cast<uint64_t>(day_count(state));
  run_listing(state, "recent", [&](DaysOfBlocks& d) {
    auto db = db_read_lock(d.app);
    if (!db.ok()) return Result<std::vector<ActivityBlock>>(Error{db.error()});
    return recent_activity(d.app, **db, n);
  });
}

void BM_pending_rows_bare_step_baseline(benchmark::State& state) {
  const std::string sql =
      "SELECT * FROM activity_blocks_local WHERE synced_at_ms IS NULL ORDER BY started_at_ms "
      "ASC LIMIT " +
      std::to_string(day_count(state));
  run_baseline(state, "pending", sql.c_str(), std::nullopt, std::nullopt);
}

void BM_list_pending_blocks(benchmark::State& state) {
  const int64_t limit = day_count(state);
  run_listing(state, "pending", [&](DaysOfBlocks& d) {
    auto db = db_read_lock(d.app);
    if (!db.ok()) return Result<std::vector<ActivityBlock>>(Error{db.error()});
    return list_pending_blocks(**db, limit, ExclusionLists{});
  });
}

// All of one scale before the next, each listing straight after its baseline.
void register_all() {
  for (int scale : {1, 4}) {
    const auto add = [&](const char* name, void (*fn)(benchmark::State&),
                         benchmark::TimeUnit unit) {
      benchmark::RegisterBenchmark(name, fn)->Arg(scale)->Unit(unit);
    };
    add("BM_today_rows_bare_step_baseline", BM_today_rows_bare_step_baseline,
        benchmark::kMicrosecond);
    add("BM_today_blocks", BM_today_blocks, benchmark::kMicrosecond);
    add("BM_range_30_days_rows_bare_step_baseline", BM_range_30_days_rows_bare_step_baseline,
        benchmark::kMillisecond);
    add("BM_list_local_blocks_range_30_days", BM_list_local_blocks_range_30_days,
        benchmark::kMillisecond);
    add("BM_recent_rows_bare_step_baseline", BM_recent_rows_bare_step_baseline,
        benchmark::kMicrosecond);
    add("BM_recent_activity", BM_recent_activity, benchmark::kMicrosecond);
    add("BM_pending_rows_bare_step_baseline", BM_pending_rows_bare_step_baseline,
        benchmark::kMicrosecond);
    add("BM_list_pending_blocks", BM_list_pending_blocks, benchmark::kMicrosecond);
  }
}

const bool kRegistered = (register_all(), true);

}  // namespace
}  // namespace vesperly

VESPERLY_BENCHMARK_MAIN()
