// `vesperly-dev scenario NAME|FILE`: starts one of the simulator's scenarios now, so whatever
// captures next (the desktop program, `capture`) watches it play; prints its steps.
#include <cstdio>

#include "dev/commands.h"
#include "dev/scenario_start.h"
#include "base/clock.h"
#include "platform/own_program.h"


namespace vesperly::dev {

int scenario_command(const Args& args) {
  if (args.size() != 1) {
    std::fputs("usage: vesperly-dev scenario NAME|FILE\n", stderr);
    return 2;
  }
  auto file = find_scenario(args[0], beside_own_program(VESPERLY_SCENARIO_DIR));
  if (!file.ok()) {
    std::fprintf(stderr, "vesperly-dev: scenario: %s\n", file.error().c_str());
    return 1;
  }
  auto started = start_scenario(*file, system_clock().now_ms());
  if (!started.ok()) {
    std::fprintf(stderr, "vesperly-dev: scenario: %s\n", started.error().c_str());
    return 1;
  }
  std::printf("== scenario %s started\n", started->file.filename().string().c_str());
  for (const ScenarioStep& step : started->steps) {
    std::printf("  +%lld:%02lld  %s\n", static_cast<long long>(step.at_ms / 60000),
                static_cast<long long>(step.at_ms / 1000 % 60), step.label.c_str());
  }
  return 0;
}

}  // namespace vesperly::dev
