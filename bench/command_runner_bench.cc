// Cost of asking a tool through run_command_stdout: start without a shell, pipes, the poll loop
// with its deadline, the wait and the UTF-8 check and trim. The baseline in the same run starts
// the same program with a bare posix_spawn and waitpid, output to /dev/null, so the ratio is what
// the runner adds to the unavoidable start of a process.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "bench/macsim_path.h"
#include "platform/command_runner.h"

extern char** environ;

namespace vesperly {
namespace {

void BM_run_command_stdout_echo(benchmark::State& state) {
  for (auto _ : state) {
    auto answer = run_command_stdout("/bin/echo", {"hello"});
    if (!answer || *answer != "hello") state.SkipWithError("echo gave no answer");
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_run_command_stdout_echo)->Unit(benchmark::kMicrosecond);

void BM_bare_spawn_echo_baseline(benchmark::State& state) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  char program[] = "/bin/echo";
  char word[] = "hello";
  char* argv[] = {program, word, nullptr};
  for (auto _ : state) {
    pid_t pid = -1;
    if (posix_spawn(&pid, program, &actions, nullptr, argv, environ) != 0) {
      state.SkipWithError("posix_spawn failed");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    benchmark::DoNotOptimize(status);
  }
  posix_spawn_file_actions_destroy(&actions);
}
BENCHMARK(BM_bare_spawn_echo_baseline)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vesperly

VESPERLY_BENCHMARK_MAIN()
