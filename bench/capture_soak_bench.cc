// Whether capture's memory levels off: the supervisor with the program's own tick, write queue
// and store runs 100,000 ticks of the simulator's working session on the fake clock, and the
// resident set size is read at 10,000, 50,000 and 100,000 ticks. The growth per tick between the
// first and the last reading is the figure to watch; the first reading is the baseline, taken
// once caches and the store have warmed up. The tools are started once per kind of call and
// step of the session and replayed in-process after that (bench::ReplayedTools), so the run
// takes minutes rather than the hours of a million process starts; the program's own CPU per
// tick is reported beside it, with no process start in it.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "bench/capture_session.h"
#include "bench/macsim_path.h"

namespace vesperly {
namespace {

void BM_CaptureSoak(benchmark::State& state) {
  const int64_t ticks = state.range(0);
  const int64_t checkpoints[3] = {ticks / 10, ticks / 2, ticks};
  for (auto _ : state) {
    test::TempHome home;
    double rss[3] = {0, 0, 0};
    double heap[3] = {0, 0, 0};
    double cpu[3] = {0, 0, 0};
    // The store's engine allocates its page caches from the same heap; they fill up to their
    // set size as the store grows, which is growth that stops by itself.
    double engine[3] = {0, 0, 0};
    bench::ReplayedTools tools;
    const Status ran = bench::run_capture_session(
        home, ticks,
        [&](int64_t done) {
          for (int i = 0; i < 3; ++i) {
            if (done == checkpoints[i]) {
              rss[i] = bench::rss_kb();
              heap[i] = bench::heap_in_use_kb();
              cpu[i] = bench::cpu_us(RUSAGE_SELF);
              engine[i] = static_cast<double>(sqlite3_memory_used()) / 1024.0;
            }
          }
        },
        &tools);
    if (!ran.ok()) {
      state.SkipWithError(ran.error().c_str());
      return;
    }
    for (int i = 0; i < 3; ++i) {
      const std::string at = std::to_string(checkpoints[i]);
      state.counters["rss_kb_at_" + at] = rss[i];
      state.counters["heap_kb_at_" + at] = heap[i];
      state.counters["engine_kb_at_" + at] = engine[i];
      state.counters["program_heap_kb_at_" + at] = heap[i] - engine[i];
    }
    // Growth per tick over the first and the second stretch between readings: memory that
    // levels off grows in the first and stops in the second.
    for (int i = 0; i < 2; ++i) {
      const double span = static_cast<double>(checkpoints[i + 1] - checkpoints[i]);
      const std::string stretch =
          std::to_string(checkpoints[i] / 1000) + "k_" + std::to_string(checkpoints[i + 1] / 1000) + "k";
      state.counters["rss_growth_bytes_per_tick_" + stretch] = (rss[i + 1] - rss[i]) * 1024.0 / span;
      state.counters["program_heap_growth_bytes_per_tick_" + stretch] =
          ((heap[i + 1] - engine[i + 1]) - (heap[i] - engine[i])) * 1024.0 / span;
    }
    const double span = static_cast<double>(checkpoints[2] - checkpoints[0]);
    state.counters["cpu_us_per_tick_after_first_reading"] = (cpu[2] - cpu[0]) / span;
    int64_t runs = 0;
    for (const auto& [tool, count] : tools.runs()) runs += count;
    state.counters["tool_runs_per_tick"] = static_cast<double>(runs) / static_cast<double>(ticks);
    state.counters["tools_started"] = static_cast<double>(tools.started());
    state.counters["answers_kept"] = static_cast<double>(tools.kept_answers());
  }
}

// One run per process: the write queue starts once per process.
BENCHMARK(BM_CaptureSoak)->Arg(100'000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vesperly

VESPERLY_BENCHMARK_MAIN();
