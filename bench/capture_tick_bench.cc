// What capture costs the program while a working session runs: the capture supervisor, with the
// program's own tick, write queue and store, drives 10,000 ticks over the simulator's working
// session (each step of the session held for a stretch of ticks, then the next, round and
// round). The supervisor's clock is a fake one that its sleeps move forward, so no tick waits in
// real time. Reported per tick: the program's own CPU time (every thread, the writer's too),
// the CPU time of the simulated tools it ran (they stand in for the system's tools), and the
// resident set size after a warm-up and at the end, whose difference shows growth over the run.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "bench/macsim_path.h"
#include "capture/core/capture_environment.h"
#include "capture/supervisor/supervisor_control.h"
#include "store/write_queue.h"
#include "testing/temp_home.h"

#ifndef VESPERLY_SCENARIO_DIR
#define VESPERLY_SCENARIO_DIR "tools/macsim/scenarios"
#endif

namespace vesperly {
namespace {

constexpr int64_t kTicksPerStep = 40;
constexpr int64_t kWarmUpTicks = 200;

int64_t wall_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

double cpu_us(int who) {
  struct rusage usage {};
  getrusage(who, &usage);
  auto us = [](const timeval& t) { return t.tv_sec * 1e6 + static_cast<double>(t.tv_usec); };
  return us(usage.ru_utime) + us(usage.ru_stime);
}

double rss_kb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024.0;
}

// The step offsets of the working session, in seconds.
std::vector<double> session_offsets() {
  std::ifstream in(VESPERLY_SCENARIO_DIR "/working-session.json");
  nlohmann::json scenario = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
  std::vector<double> offsets;
  if (scenario.is_object() && scenario["steps"].is_array()) {
    for (const auto& step : scenario["steps"]) offsets.push_back(step.value("at", 0.0));
  }
  if (offsets.empty()) offsets.push_back(0);
  return offsets;
}

// Shows the session's step as it stands `at_seconds` after its start, by starting it that long
// ago in real time.
void show_step(const test::TempHome& home, double at_seconds) {
  nlohmann::json desktop = {
      {"scenario", VESPERLY_SCENARIO_DIR "/working-session.json"},
      {"scenarioStartedAtMs", wall_now_ms() - static_cast<int64_t>(at_seconds * 1000) - 500},
      {"inputMonitoring", true},
      {"monitors",
       {{{"name", "Built-in Retina Display"}, {"x", 0}, {"y", 0}, {"w", 1512}, {"h", 982}}}}};
  home.write_file("macsim/desktop.json", desktop.dump());
}

void BM_CaptureSession(benchmark::State& state) {
  const int64_t ticks = state.range(0);
  const std::vector<double> offsets = session_offsets();
  for (auto _ : state) {
    state.PauseTiming();
    test::TempHome home;
    AppHandle app;
    auto clock = std::make_shared<FakeClock>(wall_now_ms(), 1'000'000);
    auto env = std::make_shared<CaptureEnvironment>();
    env->clock = clock;
    env->sleep_ms = [clock](const AppHandle&, int64_t ms) { clock->advance_ms(ms); };
    // The loop runs on the benchmark's own thread and ends when the last tick stops it.
    env->start_thread = [](const AppHandle&, std::function<void()> body) -> Status {
      body();
      return Ok();
    };
    int64_t done = 0;
    double cpu_at_warm = 0, tools_at_warm = 0, rss_at_warm = 0;
    auto tick = env->run_tick;
    env->run_tick = [&, tick](const AppHandle& handle) {
      if (done % kTicksPerStep == 0) {
        show_step(home, offsets[static_cast<size_t>(done / kTicksPerStep) % offsets.size()]);
      }
      CaptureTickResult result = tick(handle);
      ++done;
      if (done == kWarmUpTicks) {
        cpu_at_warm = cpu_us(RUSAGE_SELF);
        tools_at_warm = cpu_us(RUSAGE_CHILDREN);
        rss_at_warm = rss_kb();
      }
      if (done == ticks) {
        (void)pause_capture_supervisor(handle, CapturePausedReason::Stopped, std::nullopt);
      }
      return result;
    };
    app.manage(env);
    if (auto started = start_write_queue(app); !started.ok()) {
      state.SkipWithError(started.error().c_str());
      return;
    }
    state.ResumeTiming();

    const double cpu_start = cpu_us(RUSAGE_SELF);
    const double tools_start = cpu_us(RUSAGE_CHILDREN);
    auto spawned = spawn_capture_supervisor(app);
    if (!spawned.ok()) {
      state.SkipWithError(spawned.error().c_str());
      return;
    }
    (void)pause_capture_supervisor(app, CapturePausedReason::Stopped, std::string("app_exit"));
    flush_write_queue(app);
    const double cpu_end = cpu_us(RUSAGE_SELF);
    const double tools_end = cpu_us(RUSAGE_CHILDREN);
    const double rss_end = rss_kb();

    const double n = static_cast<double>(done > 0 ? done : 1);
    state.counters["ticks"] = static_cast<double>(done);
    state.counters["cpu_us_per_tick"] = (cpu_end - cpu_start) / n;
    state.counters["tools_cpu_us_per_tick"] = (tools_end - tools_start) / n;
    if (done > kWarmUpTicks) {
      const double after_warm = static_cast<double>(done - kWarmUpTicks);
      state.counters["cpu_us_per_tick_warm"] = (cpu_end - cpu_at_warm) / after_warm;
      state.counters["tools_cpu_us_per_tick_warm"] = (tools_end - tools_at_warm) / after_warm;
      state.counters["rss_kb_after_warm_up"] = rss_at_warm;
      state.counters["rss_growth_bytes_per_tick"] = (rss_end - rss_at_warm) * 1024.0 / after_warm;
    }
    state.counters["rss_kb_end"] = rss_end;
  }
}

// One pass over a 10,000-tick session; a second run in the same process would share the write
// queue, which starts once per process.
BENCHMARK(BM_CaptureSession)->Arg(10'000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vesperly

VESPERLY_BENCHMARK_MAIN();
