// The simulated desktop as every tool reads it: MACSIM_HOME/desktop.json, or, when that file
// names a scenario, the desktop that scenario shows at the time elapsed since it was started
// (the file's own members are the state the scenario's first step patches). The scenario format
// is described in README.md.
// Thread-safety: no process-wide state; the files are read under a shared flock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace vesperly::macsim {

// The desktop document in effect now; none when desktop.json does not exist.
Result<std::optional<nlohmann::json>> read_desktop_document(const std::filesystem::path& home);

// Applies every step of `scenario` whose offset is at most `elapsed_ms` to `desktop`, in order.
// Errors name the member at fault. `user_home` replaces a leading "~/" in the texts the steps bring
// in (empty: left as written).
Status play_scenario(const nlohmann::json& scenario, int64_t elapsed_ms,
                     const std::string& user_home, nlohmann::json& desktop);

}  // namespace vesperly::macsim
