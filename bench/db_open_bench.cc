// Cost of opening the store the way the program does, and of a start-up's two connections.
// One open: the keychain lookup through the simulated `security`, the key, the probe, the pragmas
// and the schema checks, beside the unkeyed open of a plaintext file of the same schema.
// A start-up (a process that knows nothing yet): the program's writer and reader, which share one
// derivation of the passphrase, beside the same two connections each keyed with the passphrase
// (the engine then derives the key for each) and beside two unkeyed connections to a plaintext
// file, all in the same run. "x_passphrase_twice" is the start-up's time over the
// passphrase-keyed pair's; "key_cost_x" is the same ratio of the time each spends above the
// unkeyed pair, the key's own cost.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <string>

#include "base/strings.h"
#include "bench/macsim_path.h"
#include "platform/command_runner.h"
#include "store/database.h"
#include "store/schema.h"
#include "store/store_passphrase.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

void BM_db_open_keyed(benchmark::State& state) {
  test::TempHome home;
  AppHandle app;
  if (!db_open(app).ok()) {  // first open creates the passphrase and the file
    state.SkipWithError("first db_open failed");
    return;
  }
  for (auto _ : state) {
    auto db = db_open(app);
    if (!db.ok()) state.SkipWithError(db.error().c_str());
    benchmark::DoNotOptimize(db);
  }
}
BENCHMARK(BM_db_open_keyed)->Unit(benchmark::kMillisecond);

void BM_open_plain_with_schema_baseline(benchmark::State& state) {
  test::TempHome home;
  auto path = (home.home() / "plain.sqlite3").string();
  for (auto _ : state) {
    auto db = Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!db.ok() || !db->exec("PRAGMA journal_mode = WAL;").ok() || !init_schema(*db).ok()) {
      state.SkipWithError("plain open failed");
    }
    benchmark::DoNotOptimize(db);
  }
}
BENCHMARK(BM_open_plain_with_schema_baseline)->Unit(benchmark::kMillisecond);

// Nanoseconds per start-up of each pair, for the program's ratios.
double g_unkeyed_pair_ns = 0;
double g_passphrase_pair_ns = 0;

template <typename Body>
double per_iteration_ns(benchmark::State& state, Body body) {
  const auto begin = std::chrono::steady_clock::now();
  for (auto _ : state) body();
  const auto elapsed = std::chrono::steady_clock::now() - begin;
  if (state.iterations() == 0) return 0;
  return std::chrono::duration<double, std::nano>(elapsed).count() /
         static_cast<double>(state.iterations());
}

// One connection as the program prepares it, keyed with `key` unless it is empty.
Status open_prepared(const std::string& path, const std::string& key, bool reader) {
  auto db = Connection::open(
      path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
  if (!db.ok()) return Error{db.error()};
  if (!key.empty()) VSP_RETURN_IF_ERROR(db->key(key));
  VSP_RETURN_IF_ERROR(db->exec("SELECT count(*) FROM sqlite_master;"));
  VSP_RETURN_IF_ERROR(
      db->exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA temp_store = MEMORY;"
               "PRAGMA cache_size = -8000; PRAGMA busy_timeout = 5000;"));
  VSP_RETURN_IF_ERROR(init_schema(*db));
  if (reader) (void)db->exec("PRAGMA query_only = ON;");
  return Ok();
}

void BM_startup_unkeyed_pair_baseline(benchmark::State& state) {
  test::TempHome home;
  const std::string path = (home.home() / "plain.sqlite3").string();
  if (!open_prepared(path, "", false).ok()) {
    state.SkipWithError("plain store failed");
    return;
  }
  g_unkeyed_pair_ns = per_iteration_ns(state, [&] {
    if (!open_prepared(path, "", false).ok() || !open_prepared(path, "", true).ok()) {
      state.SkipWithError("unkeyed pair failed");
    }
  });
}
BENCHMARK(BM_startup_unkeyed_pair_baseline)->Unit(benchmark::kMillisecond);

// The keychain lookup and both connections keyed with the passphrase, as start-up ran before.
void BM_startup_passphrase_pair_baseline(benchmark::State& state) {
  test::TempHome home;
  {
    AppHandle made;
    DbConnections cells;
    if (!cells.ensure(made).ok()) {
      state.SkipWithError("store failed");
      return;
    }
  }
  AppHandle app;
  auto dir = app_data_dir(app);
  if (!dir.ok()) {
    state.SkipWithError(dir.error().c_str());
    return;
  }
  const std::string path = (*dir / kDatabaseFileName).string();
  g_passphrase_pair_ns = per_iteration_ns(state, [&] {
    auto out = run_command("security", {"find-generic-password", "-a", kDbKeyAccount, "-s",
                                        app.config().identifier, "-w"});
    if (!out.ok() || out->exit_code != 0) {
      state.SkipWithError("keychain lookup failed");
      return;
    }
    const std::string passphrase(trim_ascii_space(out->stdout_text));
    if (!open_prepared(path, passphrase, false).ok() ||
        !open_prepared(path, passphrase, true).ok()) {
      state.SkipWithError("passphrase pair failed");
    }
  });
}
BENCHMARK(BM_startup_passphrase_pair_baseline)->Unit(benchmark::kMillisecond);

// What a start-up of the program does: a process that knows nothing opens both connections.
void BM_startup_program_pair(benchmark::State& state) {
  test::TempHome home;
  {
    AppHandle made;
    DbConnections cells;
    if (!cells.ensure(made).ok()) {
      state.SkipWithError("store failed");
      return;
    }
  }
  const double ns = per_iteration_ns(state, [&] {
    AppHandle fresh_process;
    DbConnections cells;
    if (auto s = cells.ensure(fresh_process); !s.ok()) state.SkipWithError(s.error().c_str());
  });
  if (g_passphrase_pair_ns > 0) state.counters["x_passphrase_twice"] = ns / g_passphrase_pair_ns;
  if (g_passphrase_pair_ns > g_unkeyed_pair_ns && g_unkeyed_pair_ns > 0) {
    state.counters["key_cost_x"] =
        (ns - g_unkeyed_pair_ns) / (g_passphrase_pair_ns - g_unkeyed_pair_ns);
  }
}
BENCHMARK(BM_startup_program_pair)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vesperly

VESPERLY_BENCHMARK_MAIN()
