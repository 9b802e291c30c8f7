// What capture costs the program while a working session runs: the capture supervisor, with the
// program's own tick, write queue and store, drives 1,000 ticks over the simulator's working
// session (each step of the session held for a stretch of ticks, then the next, round and
// round). The supervisor's clock is a fake one that its sleeps move forward, so no tick waits in
// real time. Reported per tick: the program's own CPU time (every thread, the writer's too),
// the CPU time of the simulated tools it ran (they stand in for the system's tools), the tool
// runs (all, and per tool), and the resident set size after a warm-up and at the end, whose
// difference shows growth over the run. The baseline, in the same run: what one bare start of a
// simulated tool (posix_spawn and waitpid, output to /dev/null) costs this process, and that
// times the tick's tool runs (baseline_bare_starts_cpu_us_per_tick): what the tick's process
// starts alone would cost at that rate. capture_soak_bench gives the tick's CPU without them.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "bench/capture_session.h"
#include "bench/macsim_path.h"

extern char** environ;

namespace vesperly {
namespace {

using bench::cpu_us;
using bench::rss_kb;

constexpr int64_t kWarmUpTicks = 200;
constexpr int kBareStarts = 200;

// This process's CPU time per bare start of the simulated `ioreg -c IOHIDSystem`.
double bare_start_cpu_us() {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  char program[] = "ioreg";
  char flag[] = "-c";
  char name[] = "IOHIDSystem";
  char* argv[] = {program, flag, name, nullptr};
  const double start = cpu_us(RUSAGE_SELF);
  int done = 0;
  for (; done < kBareStarts; ++done) {
    pid_t pid = -1;
    if (posix_spawnp(&pid, program, &actions, nullptr, argv, environ) != 0) break;
    int status = 0;
    waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
  return done > 0 ? (cpu_us(RUSAGE_SELF) - start) / done : 0;
}

void BM_CaptureSession(benchmark::State& state) {
  const int64_t ticks = state.range(0);
  for (auto _ : state) {
    test::TempHome home;
    bench::show_step(home, 0);
    const double bare_start_us = bare_start_cpu_us();
    int64_t done = 0;
    double cpu_at_warm = 0, tools_at_warm = 0, rss_at_warm = 0, heap_at_warm = 0;
    const double cpu_start = cpu_us(RUSAGE_SELF);
    const double tools_start = cpu_us(RUSAGE_CHILDREN);
    const Status ran = bench::run_capture_session(home, ticks, [&](int64_t n) {
      done = n;
      if (n == kWarmUpTicks) {
        cpu_at_warm = cpu_us(RUSAGE_SELF);
        tools_at_warm = cpu_us(RUSAGE_CHILDREN);
        rss_at_warm = rss_kb();
        heap_at_warm = bench::heap_in_use_kb();
      }
    });
    if (!ran.ok()) {
      state.SkipWithError(ran.error().c_str());
      return;
    }
    const double cpu_end = cpu_us(RUSAGE_SELF);
    const double tools_end = cpu_us(RUSAGE_CHILDREN);
    const double rss_end = rss_kb();
    const double heap_end = bench::heap_in_use_kb();

    const double n = static_cast<double>(done > 0 ? done : 1);
    state.counters["ticks"] = static_cast<double>(done);
    state.counters["cpu_us_per_tick"] = (cpu_end - cpu_start) / n;
    state.counters["tools_cpu_us_per_tick"] = (tools_end - tools_start) / n;
    int64_t runs = 0;
    for (const auto& [tool, count] : bench::tool_runs(home)) {
      runs += count;
      state.counters["runs_per_tick_" + tool] = static_cast<double>(count) / n;
    }
    state.counters["tool_runs_per_tick"] = static_cast<double>(runs - kBareStarts) / n;
    state.counters["runs_per_tick_ioreg"] -= kBareStarts / n;
    state.counters["baseline_bare_start_cpu_us"] = bare_start_us;
    if (done > kWarmUpTicks) {
      const double after_warm = static_cast<double>(done - kWarmUpTicks);
      state.counters["cpu_us_per_tick_warm"] = (cpu_end - cpu_at_warm) / after_warm;
      state.counters["baseline_bare_starts_cpu_us_per_tick"] =
          bare_start_us * static_cast<double>(runs - kBareStarts) / n;
      state.counters["tools_cpu_us_per_tick_warm"] = (tools_end - tools_at_warm) / after_warm;
      state.counters["rss_kb_after_warm_up"] = rss_at_warm;
      state.counters["rss_growth_bytes_per_tick"] = (rss_end - rss_at_warm) * 1024.0 / after_warm;
      state.counters["heap_growth_bytes_per_tick"] =
          (heap_end - heap_at_warm) * 1024.0 / after_warm;
    }
    state.counters["rss_kb_end"] = rss_end;
  }
}

// One pass over a 1,000-tick session (minutes: every tick starts its tools); a second run in the
// same process would share the write queue, which starts once per process.
BENCHMARK(BM_CaptureSession)->Arg(1'000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vesperly

VESPERLY_BENCHMARK_MAIN();
