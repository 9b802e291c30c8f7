// The agent status's pending count with an exclusion list, on 30,000 unsynced blocks that carry
// resolver-sized metadata (about 2 KB each): the status build, which reads the application and
// domain of unsynced rows from their covering index, beside two baselines measured in the same
// run: the same build on the same store with that index dropped (it then reads every row), and
// the pending listing it replaces (which reads and parses every row). "x_without_index" and
// "x_baseline" are the status build's time over each baseline's.
// The database is built once per run, on first use, in a temporary home.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "activity/block_queries.h"
#include "bench/macsim_path.h"
#include "store/database.h"
#include "store/schema.h"
#include "store/settings.h"
#include "testing/temp_home.h"
#include "views/agent_status.h"

namespace vesperly {
namespace {

constexpr int kBlocks = 30'000;
constexpr const char* kApps[] = {"Visual Studio Code", "Slack", "Safari", "Terminal", "Mail"};

std::string metadata(int n) {
  nlohmann::json facts = nlohmann::json::array();
  for (int i = 0; i < 12; ++i) {
    facts.push_back({{"field", "artifact"},
                     {"value", "src/unit_" + std::to_string(n) + "_" + std::to_string(i) + ".cc"},
                     {"confidence", 0.5 + i * 0.03},
                     {"source", "title_parser"}});
  }
  return nlohmann::json{{"candidateFacts", facts},
                        {"surfaceKind", "editor"},
                        {"workspaceHint", "vesperly"},
                        {"contextTitle", "a fairly long context title " + std::to_string(n)}}
      .dump();
}

struct UnsyncedBlocks {
  test::TempHome home;
  AppHandle app;
  std::string error;

  UnsyncedBlocks() {
    auto db = db_write_lock(app);
    if (!db.ok()) {
      error = db.error();
      return;
    }
    Connection& conn = **db;
    auto insert = conn.prepare(
        "INSERT INTO activity_blocks_local(local_block_id, started_at_ms, ended_at_ms, "
        "duration_minutes, source_type, app_name, capture_level, created_at_ms, metadata_json) "
        "VALUES(?1, ?2, ?2 + 60000, 1, 'app', ?3, 'deep_context', ?2, ?4)");
    if (!insert.ok() || !conn.exec("BEGIN").ok()) {
      error = insert.ok() ? conn.last_error() : insert.error();
      return;
    }
    for (int n = 0; n < kBlocks; ++n) {
      Statement& s = *insert;
      (void)s.reset();
      bool ok = s.bind_text(1, "blk_" + std::to_string(n)).ok() &&
                s.bind_int64(2, 1'700'000'000'000 + n * 60'000LL).ok() &&
                s.bind_text(3, kApps[n % std::size(kApps)]).ok() &&
                s.bind_text(4, metadata(n)).ok() && s.run().ok();
      if (!ok) {
        error = conn.last_error();
        return;
      }
    }
    if (!conn.exec("COMMIT").ok() ||
        !set_setting_value(conn, "excludedApps", R"(["slack"])").ok()) {
      error = conn.last_error();
    }
  }
};

UnsyncedBlocks& store() {
  static UnsyncedBlocks fixture;
  return fixture;
}

double g_listing_ns = 0;

template <typename Body>
double run_timed(benchmark::State& state, Body body) {
  if (!store().error.empty()) {
    state.SkipWithError(store().error.c_str());
    return 0;
  }
  auto db = db_read_lock(store().app);
  if (!db.ok()) {
    state.SkipWithError(db.error().c_str());
    return 0;
  }
  int64_t pending = 0;
  const auto begin = std::chrono::steady_clock::now();
  for (auto _ : state) pending = body(**db);
  const auto elapsed = std::chrono::steady_clock::now() - begin;
  state.counters["pending"] = static_cast<double>(pending);
  if (state.iterations() == 0) return 0;
  return std::chrono::duration<double, std::nano>(elapsed).count() /
         static_cast<double>(state.iterations());
}

void BM_PendingListingBaseline(benchmark::State& state) {
  ExclusionLists lists{{"slack"}, {}};
  g_listing_ns = run_timed(state, [&](Connection& db) -> int64_t {
    auto blocks = list_pending_blocks(db, -1, lists);
    return blocks.ok() ? static_cast<int64_t>(blocks->size()) : -1;
  });
}
BENCHMARK(BM_PendingListingBaseline)->Unit(benchmark::kMillisecond);

int64_t status_pending_count(Connection& db) {
  AgentProbeFacts facts;  // the probes run outside the lock and are not measured here
  auto status = build_agent_status(store().app, db, facts);
  return status.ok() ? status->pending_blocks : -1;
}

Status on_writer(const char* sql) {
  auto db = db_write_lock(store().app);
  if (!db.ok()) return Error{db.error()};
  return sql != nullptr ? (*db)->exec(sql) : init_schema(**db);
}

double g_without_index_ns = 0;

// The status build as it ran before the pending index: the index is dropped for this benchmark
// and made again by the schema set-up after it.
void BM_PendingCountWithoutIndexBaseline(benchmark::State& state) {
  if (store().error.empty()) {
    if (auto dropped = on_writer("DROP INDEX idx_blocks_pending_app_domain"); !dropped.ok()) {
      state.SkipWithError(dropped.error().c_str());
      return;
    }
  }
  g_without_index_ns = run_timed(state, status_pending_count);
  if (auto made = on_writer(nullptr); !made.ok()) state.SkipWithError(made.error().c_str());
}
BENCHMARK(BM_PendingCountWithoutIndexBaseline)->Unit(benchmark::kMillisecond);

void BM_AgentStatusPendingCount(benchmark::State& state) {
  double ns = run_timed(state, status_pending_count);
  if (g_listing_ns > 0) state.counters["x_baseline"] = ns / g_listing_ns;
  if (g_without_index_ns > 0) state.counters["x_without_index"] = ns / g_without_index_ns;
}
BENCHMARK(BM_AgentStatusPendingCount)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vesperly

VESPERLY_BENCHMARK_MAIN();
