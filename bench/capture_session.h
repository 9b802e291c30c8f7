// What the capture benchmarks share: the supervisor with the program's own tick, write queue and
// store, driven over the simulator's working session on a fake clock that its sleeps move
// forward, so no tick waits in real time; CPU and resident-memory readings of this process.
#pragma once

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "capture/core/capture_environment.h"
#include "capture/supervisor/supervisor_control.h"
#include "capture/tick/capture_tick.h"
#include "platform/command_runner.h"
#include "platform/own_program.h"
#include "store/write_queue.h"
#include "testing/fake_clock.h"
#include "testing/temp_home.h"

namespace vesperly::bench {

// The simulator's working session, in the checkout's scenarios folder.
inline std::string working_session_file() {
  return (beside_own_program(VESPERLY_SCENARIO_DIR) / "working-session.json").string();
}

inline constexpr int64_t kTicksPerStep = 40;

inline int64_t wall_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

inline double cpu_us(int who) {
  struct rusage usage {};
  getrusage(who, &usage);
  auto us = [](const timeval& t) { return t.tv_sec * 1e6 + static_cast<double>(t.tv_usec); };
  return us(usage.ru_utime) + us(usage.ru_stime);
}

inline double rss_kb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024.0;
}

// The step offsets of the working session, in seconds.
inline std::vector<double> session_offsets() {
  std::ifstream in(working_session_file());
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
inline void show_step(const test::TempHome& home, double at_seconds) {
  nlohmann::json desktop = {
      {"scenario", working_session_file()},
      {"scenarioStartedAtMs", wall_now_ms() - static_cast<int64_t>(at_seconds * 1000) - 500},
      {"inputMonitoring", true},
      {"monitors",
       {{{"name", "Built-in Retina Display"}, {"x", 0}, {"y", 0}, {"w", 1512}, {"h", 982}}}}};
  home.write_file("macsim/desktop.json", desktop.dump());
}

// The bytes the allocator has handed out and not had back, in KiB: separates growth of the
// program's own heap from pages the allocator or the store keeps.
inline double heap_in_use_kb() { return static_cast<double>(mallinfo2().uordblks) / 1024.0; }

// Tool runs in the simulator's call log, per tool name.
inline std::map<std::string, int64_t> tool_runs(const test::TempHome& home) {
  std::map<std::string, int64_t> runs;
  for (const nlohmann::json& call : home.calls()) {
    if (call.is_object()) ++runs[call.value("tool", std::string("?"))];
  }
  return runs;
}

// Answers the tools of the session's ticks from what they answered before at the same step:
// the first call of a kind at a step starts the simulated tool and its answer is kept, later
// ones get that answer in-process. A long run then measures the program, not process starts.
class ReplayedTools {
 public:
  void set_step(size_t step) { step_ = step; }

  std::optional<CommandOutput> answer(const std::string& program,
                                      const std::vector<std::string>& args) {
    std::string key = std::to_string(step_);
    key += '\0';
    key += program;
    for (const std::string& arg : args) {
      key += '\0';
      key += arg;
    }
    ++runs_[program];
    if (auto found = answers_.find(key); found != answers_.end()) return found->second;
    ++started_;
    Result<CommandOutput> ran = run_command(program, args);
    if (!ran.ok()) return std::nullopt;
    answers_.emplace(std::move(key), *ran);
    return std::move(*ran);
  }

  // Calls per tool, answered or started.
  const std::map<std::string, int64_t>& runs() const { return runs_; }
  int64_t started() const { return started_; }
  size_t kept_answers() const { return answers_.size(); }

 private:
  size_t step_ = 0;
  std::map<std::string, CommandOutput> answers_;
  std::map<std::string, int64_t> runs_;
  int64_t started_ = 0;
};

// Runs the supervisor for `ticks` ticks of the working session; `after_tick(done)` is called
// after each tick. With `replayed`, the tick's tools are answered through it (see ReplayedTools).
// Returns the supervisor's start error, if any.
inline Status run_capture_session(const test::TempHome& home, int64_t ticks,
                                  const std::function<void(int64_t done)>& after_tick,
                                  ReplayedTools* replayed = nullptr) {
  const std::vector<double> offsets = session_offsets();
  AppHandle app;
  auto clock = std::make_shared<test::FakeClock>(wall_now_ms(), 1'000'000);
  auto env = std::make_shared<CaptureEnvironment>();
  env->clock = clock;
  env->sleep_ms = [clock](const AppHandle&, int64_t ms) { clock->advance_ms(ms); };
  // The loop runs on the benchmark's own thread and ends when the last tick stops it.
  env->start_thread = [](const AppHandle&, std::function<void()> body) -> Status {
    body();
    return Ok();
  };
  int64_t done = 0;
  env->run_tick = [&](const AppHandle& handle) {
    const size_t step = static_cast<size_t>(done / kTicksPerStep) % offsets.size();
    if (done % kTicksPerStep == 0) show_step(home, offsets[step]);
    std::optional<ToolStandIn> stand_in;
    if (replayed != nullptr) {
      replayed->set_step(step);
      stand_in.emplace([replayed](const std::string& program, const std::vector<std::string>& args) {
        return replayed->answer(program, args);
      });
    }
    CaptureTickResult result = run_capture_tick(handle);
    ++done;
    after_tick(done);
    if (done == ticks) {
      (void)pause_capture_supervisor(handle, CapturePausedReason::Stopped, std::nullopt);
    }
    return result;
  };
  app.manage(env);
  if (Status started = start_write_queue(app); !started.ok()) return started;
  if (auto spawned = spawn_capture_supervisor(app); !spawned.ok()) return Error{spawned.error()};
  (void)pause_capture_supervisor(app, CapturePausedReason::Stopped, EndedBy(FlushReason::kAppExit));
  flush_write_queue(app);
  app.stop();
  return Ok();
}

}  // namespace vesperly::bench
