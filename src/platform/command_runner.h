// Runs a system tool as a child process and collects its answer. The program is started
// directly (no shell; looked up on PATH when given by name) in its own process group, with a time
// limit after which the whole group is killed, and with each output stream capped in memory.
// Thread-safety: safe from any thread at the same time; blocks the caller until the tool ends.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace vesperly {

struct CommandOptions {
  // Written to the tool's standard input, which is then closed; without it the tool reads
  // /dev/null.
  std::optional<std::string> stdin_text;
  // Past this the tool and every process of its group are killed and the call gives timed_out.
  std::chrono::milliseconds timeout{10'000};
  // Bytes kept per output stream; the rest is read and discarded so the tool never blocks.
  size_t max_output = 4 * 1024 * 1024;
};

struct CommandOutput {
  // The exit code of a normal exit; -1 when the tool was ended by a signal or timed out.
  int exit_code = -1;
  // The signal that ended the tool, when one did (SIGKILL after a time-out).
  std::optional<int> term_signal;
  std::string stdout_text;
  std::string stderr_text;
  bool stdout_truncated = false;
  bool stderr_truncated = false;
  bool timed_out = false;

  // A normal exit with code 0 within the time limit.
  bool succeeded() const { return !timed_out && !term_signal && exit_code == 0; }
};

// Starts `program` with `args` and waits until it ends or the time limit passes. The error is
// the reason the tool could not be started (strerror text, e.g. "No such file or directory").
Result<CommandOutput> run_command(const std::string& program, const std::vector<std::string>& args,
                                  const CommandOptions& options = {});

// The tool's standard output trimmed of Unicode white space at both ends, or nothing when the
// tool could not be started, did not exit with code 0 in time, printed more than the output cap,
// printed invalid UTF-8 or printed only white space. The error output is never looked at.
std::optional<std::string> run_command_stdout(const std::string& program,
                                              const std::vector<std::string>& args);

}  // namespace vesperly
