// A measure and its bare baseline timed in turn within every iteration, so a change of load on a
// shared machine moves both sides of their ratio alike: the benchmark's own time is the
// measure's (manual time), "baseline_us" the baseline's mean and "x_baseline" their ratio; the
// same by the thread's CPU time in "x_baseline_cpu", which waiting for a busy machine's cores
// does not inflate. "faults" and "baseline_faults" count the pages each side touched for the
// first time, a mean per iteration (on this virtual machine such a fault costs tens of
// microseconds). Register with ->UseManualTime(). Thread-safety: the benchmark's own thread only.
#pragma once

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <functional>

namespace vesperly::bench {

inline double thread_cpu_s() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Minor page faults of the calling thread so far.
inline int64_t thread_faults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return static_cast<int64_t>(usage.ru_minflt);
}

// `baseline` and `measure` each return the rows they read, or a negative number after calling
// state.SkipWithError. One untimed round of both first, so neither pays for pages left cold.
// `before`, when given, runs untimed before each pair (a measure that must start afresh each
// time: a reader that has not yet checked the texts it reads).
inline void run_paired(benchmark::State& state, const std::function<int64_t()>& baseline,
                       const std::function<int64_t()>& measure,
                       const std::function<void()>& before = {}) {
  if (before) before();
  if (baseline() < 0 || measure() < 0) return;
  using clock = std::chrono::steady_clock;
  double baseline_s = 0, measure_s = 0, baseline_cpu_s = 0, measure_cpu_s = 0;
  int64_t baseline_rows = 0, rows = 0, baseline_faults = 0, measure_faults = 0;
  for (auto _ : state) {
    if (before) before();
    const int64_t faults_a = thread_faults();
    const double cpu_a = thread_cpu_s();
    const auto a = clock::now();
    baseline_rows = baseline();
    const auto b = clock::now();
    const double cpu_b = thread_cpu_s();
    const int64_t faults_b = thread_faults();
    rows = measure();
    const auto c = clock::now();
    const double cpu_c = thread_cpu_s();
    const int64_t faults_c = thread_faults();
    baseline_cpu_s += cpu_b - cpu_a;
    measure_cpu_s += cpu_c - cpu_b;
    baseline_faults += faults_b - faults_a;
    measure_faults += faults_c - faults_b;
    if (baseline_rows < 0 || rows < 0) return;
    const double measured = std::chrono::duration<double>(c - b).count();
    baseline_s += std::chrono::duration<double>(b - a).count();
    measure_s += measured;
    state.SetIterationTime(measured);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["baseline_rows"] = static_cast<double>(baseline_rows);
  if (n > 0) {
    state.counters["baseline_us"] = baseline_s / n * 1e6;
    state.counters["faults"] = static_cast<double>(measure_faults) / n;
    state.counters["baseline_faults"] = static_cast<double>(baseline_faults) / n;
  }
  if (baseline_s > 0) state.counters["x_baseline"] = measure_s / baseline_s;
  if (baseline_cpu_s > 0) state.counters["x_baseline_cpu"] = measure_cpu_s / baseline_cpu_s;
}

}  // namespace vesperly::bench
