// Runs a system tool as a child process and collects its answer. The program is started
// directly (no shell; looked up on PATH when given by name) in its own process group, with a time
// limit after which the whole group is killed, and with each output stream capped in memory.
// Thread-safety: safe from any thread at the same time; blocks the caller until the tool ends.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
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
  // Whether a ToolPass on the calling thread may shorten or skip the call. Off for the keychain,
  // whose answer decides over the store and must not be cut short by a capture tick's budget.
  bool bounded_by_pass = true;
  // The tool's error output goes to /dev/null instead of being read, for callers that never
  // look at it (stderr_text then stays empty): no pipe to make, watch, drain and close.
  bool discard_stderr = false;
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
  // Not started at all: the thread's ToolPass had given up on this tool or run out of time
  // (timed_out is then set too, so callers treat it as a tool that did not answer).
  bool skipped = false;

  // A normal exit with code 0 within the time limit.
  bool succeeded() const { return !timed_out && !term_signal && exit_code == 0; }
};

// Starts `program` with `args` and waits until it ends or the time limit passes. The error is
// the reason the tool could not be started (strerror text, e.g. "No such file or directory").
Result<CommandOutput> run_command(const std::string& program, const std::vector<std::string>& args,
                                  const CommandOptions& options = {});

// Limits for a run of tool calls on one thread (a capture tick): each call gets at most
// `per_call`, all of them together at most `budget`, and a tool that ran out of time once is not
// started again while the pass lasts, so one hung tool costs the pass one time-out.
struct ToolPassLimits {
  std::chrono::milliseconds per_call{2'500};
  std::chrono::milliseconds budget{6'000};
};

// Installs the limits on the calling thread for its lifetime (passes nest; the inner one holds).
// Thread-safety: used only by the thread that made it.
class ToolPass {
 public:
  explicit ToolPass(ToolPassLimits limits);
  ~ToolPass();
  ToolPass(const ToolPass&) = delete;
  ToolPass& operator=(const ToolPass&) = delete;

  // The tools that ran out of time in this pass, in order, each once.
  const std::vector<std::string>& timed_out_tools() const { return timed_out_; }
  // Calls that were not started.
  size_t skipped_calls() const { return skipped_; }

 private:
  friend Result<CommandOutput> run_command(const std::string&, const std::vector<std::string>&,
                                           const CommandOptions&);
  ToolPassLimits limits_;
  std::chrono::steady_clock::time_point deadline_;
  std::vector<std::string> timed_out_;
  size_t skipped_ = 0;
  ToolPass* outer_;
};

// Answers the calling thread's tool calls in place of starting the tools, for its lifetime: a
// benchmark replays recorded answers through it, so that a long run of capture ticks measures
// the program and not a million process starts. The answer is asked once a ToolPass has let the
// call through; nothing from it means the tool is started as usual. Calls the answer makes
// itself are not put to it again.
// Thread-safety: used only by the thread that made it; stand-ins nest (the inner one answers).
class ToolStandIn {
 public:
  using Answer = std::function<std::optional<CommandOutput>(const std::string& program,
                                                            const std::vector<std::string>& args)>;
  explicit ToolStandIn(Answer answer);
  ~ToolStandIn();
  ToolStandIn(const ToolStandIn&) = delete;
  ToolStandIn& operator=(const ToolStandIn&) = delete;

 private:
  friend Result<CommandOutput> run_command(const std::string&, const std::vector<std::string>&,
                                           const CommandOptions&);
  Answer answer_;
  ToolStandIn* outer_;
};

// Kills the process group of every tool that is running now, in any thread (for shutdown: a
// tool still running then would outlive the program). Their callers get timed_out answers.
// Returns how many groups were signalled.
size_t kill_running_tools();

// The tool's standard output, invalid UTF-8 replaced by U+FFFD, trimmed of Unicode white space at
// both ends, or nothing when the tool could not be started, did not exit with code 0 in time,
// printed more than the output cap or printed only white space. The error output is never looked
// at, so it is not read either: the tool writes it to /dev/null.
std::optional<std::string> run_command_stdout(const std::string& program,
                                              const std::vector<std::string>& args);

}  // namespace vesperly
