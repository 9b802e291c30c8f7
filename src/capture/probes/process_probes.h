// Probes of running processes: whether System Events lists a process by name, a process's
// working directory (lsof), and the cleaning of helper-process names. A probe never fails: a
// tool that cannot run, fails, prints nothing or outlives its time limit gives the empty answer.
// Thread-safety: stateless; each call runs its own child process and blocks until it ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesperly {

// Asks System Events whether the names of the running processes contain `name`.
bool is_process_running(std::string_view name);

// The working directory that lsof reports for `pid`, or nothing.
std::optional<std::string> process_cwd(int64_t pid);

// The directory of the first "n" line of `lsof -Fn` output; nothing when that line is blank.
std::optional<std::string> parse_lsof_cwd(std::string_view lsof_output);

// Trims, removes every " Helper (Renderer)", " Helper (GPU)", " Helper (Plugin)" and then
// " Helper", and trims again.
std::string strip_helper_suffix(std::string_view name);

}  // namespace vesperly
