// Starting a simulated working session: a scenario file of the desktop simulator, named as a
// path or by its name among the project's scenarios, is written into the simulated desktop with
// the current time as its start, so the simulator plays it from now on.
// Thread-safety: plain functions; call before capture starts reading the desktop.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace vesperly::dev {

struct ScenarioStep {
  int64_t at_ms = 0;
  std::string label;
};

struct StartedScenario {
  std::filesystem::path file;
  std::string description;
  std::vector<ScenarioStep> steps;
};

// A path to an existing file is taken as it is; otherwise NAME.json in `scenario_dir`.
Result<std::filesystem::path> find_scenario(const std::string& name,
                                            const std::filesystem::path& scenario_dir);

// Points MACSIM_HOME/desktop.json at the scenario, started at `now_ms`; the file's other members
// (the desktop the first step patches) are kept.
Result<StartedScenario> start_scenario(const std::filesystem::path& file, int64_t now_ms);

}  // namespace vesperly::dev
