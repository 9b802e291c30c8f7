// `vesperly-dev capture --ticks N | --seconds S [--scenario NAME]`: starts the runtime as the
// program does (recovering what an interrupted earlier run left open) and runs the real capture
// supervisor against the simulated desktop (optionally starting one of the simulator's
// scenarios first), quits as the program does, so the open segment becomes a block,
// waits for the write queue and prints the blocks and device gaps stored during the run.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "activity/block_queries.h"
#include "views/runtime_startup.h"
#include "base/clock.h"
#include "capture/core/capture_environment.h"
#include "capture/supervisor/supervisor_control.h"
#include "capture/tick/capture_tick.h"
#include "dev/capture_startup.h"
#include "dev/commands.h"
#include "dev/stop_signals.h"
#include "dev/scenario_start.h"
#include "capture/core/capture_lock.h"
#include "store/database.h"
#include "platform/own_program.h"


namespace vesperly::dev {
namespace {

constexpr const char* kUsage =
    "usage: vesperly-dev capture (--ticks N | --seconds S) [--scenario NAME|FILE]\n";

struct CaptureArgs {
  std::optional<int64_t> ticks;
  std::optional<int64_t> seconds;
  std::optional<std::string> scenario;
};

std::optional<int64_t> positive_number(const std::string& text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  const int64_t value = std::stoll(text);
  if (value <= 0) return std::nullopt;
  return value;
}

// Every problem of the command line, each naming the argument and the value that was wrong, so
// one run shows them all.
std::vector<std::string> parse_args(const Args& args, CaptureArgs& parsed) {
  std::vector<std::string> problems;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& flag = args[i];
    const bool known = flag == "--ticks" || flag == "--seconds" || flag == "--scenario";
    if (!known) {
      problems.push_back(fmt::format("unknown argument '{}'", flag));
      continue;
    }
    if (i + 1 >= args.size()) {
      problems.push_back(fmt::format("{} needs a value", flag));
      continue;
    }
    const std::string& value = args[++i];
    if (flag == "--scenario") {
      if (parsed.scenario) problems.push_back("--scenario given twice");
      parsed.scenario = value;
      continue;
    }
    std::optional<int64_t>& slot = flag == "--ticks" ? parsed.ticks : parsed.seconds;
    if (slot) problems.push_back(fmt::format("{} given twice", flag));
    slot = positive_number(value);
    if (!slot) {
      problems.push_back(
          fmt::format("{} '{}' is not a whole number from 1 to 999999999", flag, value));
      slot = 0;  // given, though unusable: no second "give --ticks or --seconds" line
    }
  }
  if (!parsed.ticks && !parsed.seconds) {
    problems.push_back("give --ticks N or --seconds S");
  } else if (parsed.ticks && parsed.seconds) {
    problems.push_back("give --ticks or --seconds, not both");
  }
  return problems;
}

std::string local_time(int64_t ms) {
  const time_t seconds = static_cast<time_t>(ms / 1000);
  struct tm parts {};
  localtime_r(&seconds, &parts);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &parts);
  return text;
}

std::string offset_text(int64_t ms) {
  const int64_t seconds = ms / 1000;
  return fmt::format("+{}:{:02}", seconds / 60, seconds % 60);
}

// Counts the supervisor's ticks and shows each one as it happens.
class TickWatch {
 public:
  TickWatch(int64_t started_ms, std::vector<ScenarioStep> steps)
      : started_ms_(started_ms), steps_(std::move(steps)) {}

  void record(const CaptureTickResult& tick, int64_t now_ms) {
    std::string seen;
    if (!tick.ok()) {
      seen = "tick failed: " + tick.error();
    } else if (!tick.value()) {
      seen = "no observation";
    } else {
      const CaptureSnapshot& s = *tick.value();
      seen = fmt::format("{} {}", s.app_name.value_or("(no app)"),
                         s.title.value_or(s.domain.value_or("")));
      if (s.idle_seconds > 0) seen += fmt::format("  (idle {} s)", s.idle_seconds);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
    // The scenario's steps show where they fall among the ticks that observed them.
    while (next_step_ < steps_.size() && steps_[next_step_].at_ms <= now_ms - started_ms_) {
      std::printf("  -- %s\n", steps_[next_step_++].label.c_str());
    }
    std::printf("  %s tick %-3lld %s\n", offset_text(now_ms - started_ms_).c_str(),
                static_cast<long long>(count_), seen.c_str());
    std::fflush(stdout);
    changed_.notify_all();
  }

  // Waits until `ticks` ticks were seen or `deadline` passed; answers whether the ticks came.
  bool wait_for(int64_t ticks, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_until(lock, deadline, [&] { return count_ >= ticks; });
  }

 private:
  const int64_t started_ms_;
  const std::vector<ScenarioStep> steps_;
  std::mutex mutex_;
  size_t next_step_ = 0;
  std::condition_variable changed_;
  int64_t count_ = 0;
};

// The program's own capture environment, with every tick also reported to `watch`.
void watch_ticks(const AppHandle& app, std::shared_ptr<TickWatch> watch) {
  auto env = std::make_shared<CaptureEnvironment>();
  std::function<CaptureTickResult(const AppHandle&)> tick = run_capture_tick;
  auto clock = env->clock;
  env->run_tick = [tick, clock, watch](const AppHandle& handle) {
    CaptureTickResult result = tick(handle);
    watch->record(result, clock->now_ms());
    return result;
  };
  app.manage(env);
}

std::string block_line(const ActivityBlock& block) {
  std::string what = block.app_name.value_or("(no app)");
  if (block.title && !block.title->empty()) what += " — " + *block.title;
  if (block.domain && !block.domain->empty()) what += " [" + *block.domain + "]";
  const std::string reason = block_metadata_text(block, "flushReason").value_or("?");
  const std::string category =
      block.target_category.value_or(block.local_classification.value_or("unclassified"));
  return fmt::format("  {}–{} {:>3} min  {}\n      closed: {}  category: {}{}",
                     local_time(block.started_at_ms), local_time(block.ended_at_ms),
                     block.duration_minutes, what, reason, category,
                     block.workflow_class ? "  workflow: " + *block.workflow_class : "");
}

int print_stored(const AppHandle& app, int64_t since_ms, int64_t until_ms) {
  auto blocks = list_blocks(app, RangeArgs{since_ms, until_ms});
  if (!blocks.ok()) {
    std::fprintf(stderr, "vesperly-dev: capture: %s\n", blocks.error().c_str());
    return 1;
  }
  std::printf("\n== %zu block(s) stored\n", blocks->size());
  for (const ActivityBlock& block : *blocks) std::printf("%s\n", block_line(block).c_str());

  auto db = db_read_lock(app);
  if (!db.ok()) {
    std::fprintf(stderr, "vesperly-dev: capture: %s\n", db.error().c_str());
    return 1;
  }
  auto stmt = (*db)->prepare(
      "SELECT started_at_ms, ended_at_ms, gap_type FROM device_gaps WHERE ended_at_ms >= ?1 "
      "ORDER BY started_at_ms");
  if (!stmt.ok() || !stmt->bind_int64(1, since_ms).ok()) {
    std::fprintf(stderr, "vesperly-dev: capture: device gaps: %s\n",
                 stmt.ok() ? (*db)->last_error().c_str() : stmt.error().c_str());
    return 1;
  }
  std::string gaps;
  int count = 0;
  for (;;) {
    auto row = stmt->step();
    if (!row.ok() || !*row) break;
    ++count;
    gaps += fmt::format("  {}–{}  {}\n", local_time(stmt->column_int64(0)),
                        local_time(stmt->column_int64(1)), stmt->column_text(2));
  }
  std::printf("\n== %d device gap(s)\n%s", count, gaps.c_str());
  return 0;
}

}  // namespace

int capture_command(const Args& args) {
  CaptureArgs parsed_args;
  std::vector<std::string> problems = parse_args(args, parsed_args);
  std::optional<std::filesystem::path> scenario_file;
  if (parsed_args.scenario) {
    auto file = find_scenario(*parsed_args.scenario, beside_own_program(VESPERLY_SCENARIO_DIR));
    if (file.ok()) {
      scenario_file = *file;
    } else {
      problems.push_back(fmt::format("--scenario '{}': {}", *parsed_args.scenario, file.error()));
    }
  }
  if (!problems.empty()) {
    for (const std::string& problem : problems) {
      std::fprintf(stderr, "vesperly-dev: capture: %s\n", problem.c_str());
    }
    std::fputs(kUsage, stderr);
    return 2;
  }
  const CaptureArgs* parsed = &parsed_args;
  StopSignals stop_signals;
  AppHandle app;
  RuntimeStopGuard stop_at_end(app);
  const Clock& clock = system_clock();
  const int64_t started_ms = clock.now_ms();

  // The lock first: a second capture into the same store is refused before it restarts the
  // scenario under the capture that holds it.
  if (Status locked = hold_capture_lock(app); !locked.ok()) {
    std::fprintf(stderr, "vesperly-dev: capture: %s\n", locked.error().c_str());
    return 1;
  }
  std::vector<ScenarioStep> steps;
  if (scenario_file) {
    auto scenario = start_scenario(*scenario_file, started_ms);
    if (!scenario.ok()) {
      std::fprintf(stderr, "vesperly-dev: capture: %s\n", scenario.error().c_str());
      return 1;
    }
    std::printf("== scenario %s\n", scenario->file.filename().string().c_str());
    if (!scenario->description.empty()) std::printf("   %s\n", scenario->description.c_str());
    for (const ScenarioStep& step : scenario->steps) {
      std::printf("  %s  %s\n", offset_text(step.at_ms).c_str(), step.label.c_str());
    }
    steps = scenario->steps;
  }

  auto watch = std::make_shared<TickWatch>(started_ms, std::move(steps));
  watch_ticks(app, watch);
  std::printf("== capturing %s\n", parsed->ticks
                                       ? fmt::format("{} tick(s)", *parsed->ticks).c_str()
                                       : fmt::format("for {} s", *parsed->seconds).c_str());
  std::fflush(stdout);
  auto status = start_capture(app);
  if (!status.ok()) {
    std::fprintf(stderr, "vesperly-dev: capture: %s\n", status.error().c_str());
    return 1;
  }
  if (!status->running) {
    std::fprintf(stderr, "vesperly-dev: capture: the supervisor did not start (%s)\n",
                 capture_paused_reason_debug(status->paused_reason).c_str());
    return 1;
  }

  // The run ends at its tick count or time, or earlier at a stop signal; either way the quit
  // below stores what was captured.
  const auto deadline =
      parsed->ticks ? std::chrono::steady_clock::time_point::max()
                    : std::chrono::steady_clock::now() + std::chrono::seconds(*parsed->seconds);
  const int64_t ticks = parsed->ticks.value_or(std::numeric_limits<int64_t>::max());
  while (!watch->wait_for(ticks, std::min(deadline, std::chrono::steady_clock::now() +
                                                        std::chrono::milliseconds(100)))) {
    if (std::chrono::steady_clock::now() >= deadline) break;
    if (const char* received = stop_signals.wait_for(std::chrono::milliseconds(0))) {
      std::printf("== %s: stopping\n", received);
      break;
    }
  }

  if (Status stopped = app_exit(app); !stopped.ok()) {
    std::fprintf(stderr, "vesperly-dev: capture: stop: %s\n", stopped.error().c_str());
    return 1;
  }
  return print_stored(app, started_ms, clock.now_ms());
}

}  // namespace vesperly::dev
