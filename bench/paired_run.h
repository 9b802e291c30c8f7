// A measure and its bare baseline timed in turn within every iteration, so a change of load on a
// shared machine moves both sides of their ratio alike: the benchmark's own time is the
// measure's (manual time), "baseline_us" the baseline's mean and "x_baseline" their ratio.
// Register with ->UseManualTime(). Thread-safety: the benchmark's own thread only.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <functional>

namespace vesperly::bench {

// `baseline` and `measure` each return the rows they read, or a negative number after calling
// state.SkipWithError. One untimed round of both first, so neither pays for pages left cold.
inline void run_paired(benchmark::State& state, const std::function<int64_t()>& baseline,
                       const std::function<int64_t()>& measure) {
  if (baseline() < 0 || measure() < 0) return;
  using clock = std::chrono::steady_clock;
  double baseline_s = 0, measure_s = 0;
  int64_t baseline_rows = 0, rows = 0;
  for (auto _ : state) {
    const auto a = clock::now();
    baseline_rows = baseline();
    const auto b = clock::now();
    rows = measure();
    const auto c = clock::now();
    if (baseline_rows < 0 || rows < 0) return;
    const double measured = std::chrono::duration<double>(c - b).count();
    baseline_s += std::chrono::duration<double>(b - a).count();
    measure_s += measured;
    state.SetIterationTime(measured);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["baseline_rows"] = static_cast<double>(baseline_rows);
  if (n > 0) state.counters["baseline_us"] = baseline_s / n * 1e6;
  if (baseline_s > 0) state.counters["x_baseline"] = measure_s / baseline_s;
}

}  // namespace vesperly::bench
