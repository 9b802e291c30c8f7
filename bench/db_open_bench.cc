// Cost of opening the store the way the program does: the keychain lookup through the simulated
// `security`, the passphrase's key derivation, the probe, the pragmas and the schema checks.
// The unkeyed open of a plaintext file of the same schema is the baseline in the same run.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "bench/macsim_path.h"
#include "store/database.h"
#include "store/schema.h"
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

}  // namespace
}  // namespace vesperly

VESPERLY_BENCHMARK_MAIN()
