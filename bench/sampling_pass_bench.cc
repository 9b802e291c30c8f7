// The program's own CPU time per sampling pass over a simulated desktop of 8 windows (an editor
// with two windows in front, two terminal windows, two background browser windows, a chat app
// and a music player), with the CPU of the simulated tools counted apart, and the number of tool
// runs per pass; beside the baseline of running only the window-list script, in the same run.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "bench/macsim_path.h"
#include "capture/probes/window_list.h"
#include "capture/tick/sampling_pass.h"
#include "platform/command_runner.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

using nlohmann::json;

json window(const std::string& title, int x, int y) {
  return {{"title", title}, {"x", x}, {"y", y}, {"w", 1200}, {"h", 800}};
}

json eight_windows(const std::filesystem::path& home) {
  const std::string repo = (home / "src" / "atlas").string();
  std::filesystem::create_directories(home / "src" / "atlas" / ".git");
  return {{"processes",
           {{{"pid", 100},
             {"name", "Electron"},
             {"frontmost", true},
             {"executable", "/Applications/Visual Studio Code.app/Contents/MacOS/Electron"},
             {"cwd", repo},
             {"document", repo + "/main.cc"},
             {"windows", {window("main.cc — atlas", 0, 25), window("notes.md — atlas", 200, 25)}}},
            {{"pid", 200},
             {"name", "Terminal"},
             {"bundleId", "com.apple.Terminal"},
             {"cwd", "/"},
             {"windows", {window("zsh", 1300, 25), window("make", 1300, 500)}}},
            {{"pid", 201}, {"ppid", 200}, {"name", "zsh"}, {"app", false}, {"cwd", repo}},
            {{"pid", 300},
             {"name", "Google Chrome"},
             {"bundleId", "com.google.Chrome"},
             {"windows",
              {window("Fix login race · Pull Request #42 - github.com - Google Chrome", 100, 100),
               window("Guide - docs.example.org - Google Chrome", 150, 150)}}},
            {{"pid", 400},
             {"name", "Slack"},
             {"bundleId", "com.tinyspeck.slackmacgap"},
             {"windows", {window("release (Channel) - Acme - Slack", 50, 50)}}},
            {{"pid", 500},
             {"name", "Spotify"},
             {"bundleId", "com.spotify.client"},
             {"windows", {window("Spotify Premium", 60, 60)}}}}},
          {"spotify", {{"state", "playing"}, {"track", "Song"}, {"artist", "Band"}}},
          {"monitors", {{{"name", "Built-in"}, {"x", 0}, {"y", 0}, {"w", 2560}, {"h", 1440}}}}};
}

double cpu_ms(const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; }

struct CpuReading {
  double self_ms = 0, children_ms = 0;
};

CpuReading read_cpu() {
  rusage self{}, children{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &children);
  return {cpu_ms(self.ru_utime) + cpu_ms(self.ru_stime),
          cpu_ms(children.ru_utime) + cpu_ms(children.ru_stime)};
}

// Runs `body` once per iteration and reports CPU per iteration: the program's own (self), the
// tools' (children, waited for by the runner) and the number of tool runs from the call log.
template <typename Body>
void measure(benchmark::State& state, test::TempHome& home, Body body) {
  const size_t calls_before = home.calls().size();
  const CpuReading before = read_cpu();
  for (auto _ : state) body();
  const CpuReading after = read_cpu();
  const double n = static_cast<double>(state.iterations());
  state.counters["own_cpu_ms_per_pass"] = (after.self_ms - before.self_ms) / n;
  state.counters["tool_cpu_ms_per_pass"] = (after.children_ms - before.children_ms) / n;
  state.counters["tool_runs_per_pass"] =
      static_cast<double>(home.calls().size() - calls_before) / n;
}

void BM_SamplingPass8Windows(benchmark::State& state) {
  test::TempHome home;
  home.write_file("macsim/desktop.json", eight_windows(home.home()).dump());
  AppHandle app;
  measure(state, home, [&] {
    auto snapshots = collect_window_snapshots(app, "deep_context", false, {}, {});
    benchmark::DoNotOptimize(snapshots);
  });
}
BENCHMARK(BM_SamplingPass8Windows)->Unit(benchmark::kMillisecond);

// Baseline: the one window-list script alone.
void BM_WindowListScriptOnly(benchmark::State& state) {
  test::TempHome home;
  home.write_file("macsim/desktop.json", eight_windows(home.home()).dump());
  const std::string script = window_list_script();
  measure(state, home, [&] {
    auto out = run_command_stdout("osascript", {"-e", script});
    benchmark::DoNotOptimize(out);
  });
}
BENCHMARK(BM_WindowListScriptOnly)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vesperly

VESPERLY_BENCHMARK_MAIN();
