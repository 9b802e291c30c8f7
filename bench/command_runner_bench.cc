// Cost of asking a tool through run_command_stdout: start without a shell, pipes, the poll loop
// with its deadline, the wait and the UTF-8 check and trim. The baseline in the same run starts
// the same program with a bare posix_spawn and waitpid, output to /dev/null, so the ratio is what
// the runner adds to the unavoidable start of a process.
//
// BM_tool_start_floor asks what a start of the simulated `ioreg -c IOHIDSystem` costs at the
// least, in CPU time: started by this process (with vfork, and with clone(CLONE_VM) as the
// runner starts tools); by tool_start_probe, a process as small as one can be; and by that probe
// serving this process as a start server over a socket (the server's CPU and this process's side
// of each request, together what such a helper would cost the program). Beside them, what one of
// the cheapest system calls costs, and how much longer a pass over 2 MiB of this process's memory
// takes right after a start than with none between passes (work_slowed_by_a_start_cpu_us, beside
// work_alone_cpu_us). The measures alternate, round after round, so a change of load moves them
// alike; each counter is the median of the rounds.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/capture_session.h"
#include "bench/macsim_path.h"
#include "platform/command_runner.h"
#include "platform/own_program.h"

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

constexpr int kFloorRounds = 7;
constexpr int kStartsPerRound = 150;
constexpr size_t kWorkBytes = 2 << 20;

std::vector<std::string> floor_tool() { return {"ioreg", "-c", "IOHIDSystem"}; }

// Words as the argument vector execve takes: the words themselves, then a null.
class Argv {
 public:
  explicit Argv(std::vector<std::string> words) : words_(std::move(words)) {
    for (std::string& word : words_) pointers_.push_back(word.data());
    pointers_.push_back(nullptr);
  }
  char** get() { return pointers_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<char*> pointers_;
};

// Starts tool_start_probe with `args`; `socket_fd`, when not -1, becomes its descriptor 3. The
// probe's standard output goes to `*output_fd`, the read end of a pipe.
pid_t start_probe(const std::vector<std::string>& args, int socket_fd, int* output_fd) {
  const std::string probe = beside_own_program(VESPERLY_START_PROBE).string();
  std::vector<std::string> words = {probe};
  words.insert(words.end(), args.begin(), args.end());
  Argv argv(std::move(words));
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  if (socket_fd >= 0) posix_spawn_file_actions_adddup2(&actions, socket_fd, 3);
  pid_t pid = -1;
  if (posix_spawn(&pid, probe.c_str(), &actions, nullptr, argv.get(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  *output_fd = out[0];
  return pid;
}

// What the probe printed (its CPU per start), once it has ended; -1 when it failed.
double finish_probe(pid_t pid, int output_fd) {
  std::string text;
  char buffer[256];
  ssize_t n;
  while ((n = read(output_fd, buffer, sizeof buffer)) > 0) text.append(buffer, n);
  close(output_fd);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty()) return -1;
  return std::stod(text);
}

// A stand-in for the tick's own work between two tool runs: one pass over `memory`, a byte in
// every cache line.
void touch(std::vector<char>& memory) {
  for (size_t at = 0; at < memory.size(); at += 64) memory[at] = static_cast<char>(memory[at] + 1);
  benchmark::ClobberMemory();
}

// This process's CPU per start, with one pass over `work` (when not empty) before each start.
double this_process_per_start(const std::vector<std::string>& tool, std::vector<char>& work) {
  Argv argv(tool);
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const double start = bench::cpu_us(RUSAGE_SELF);
  for (int i = 0; i < kStartsPerRound; ++i) {
    if (!work.empty()) touch(work);
    const pid_t pid = vfork();
    if (pid == 0) {
      dup2(null_fd, STDOUT_FILENO);
      dup2(null_fd, STDERR_FILENO);
      execvp(argv.get()[0], argv.get());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
  }
  const double spent = bench::cpu_us(RUSAGE_SELF) - start;
  close(null_fd);
  return spent / kStartsPerRound;
}

struct SharedStart {
  int null_fd;
  char** argv;
};

// The child of a shared-memory start, as the runner makes one (its own stack, this process's
// memory). Unlike the runner's it calls the library: errno is written only when a call fails,
// and nothing in this benchmark reads it meanwhile.
int shared_start_child(void* given) {
  const auto* start = static_cast<const SharedStart*>(given);
  dup2(start->null_fd, STDOUT_FILENO);
  dup2(start->null_fd, STDERR_FILENO);
  execvp(start->argv[0], start->argv);
  _exit(127);
}

// This process's CPU per start with clone(CLONE_VM), the caller going straight to the wait.
double shared_memory_per_start(const std::vector<std::string>& tool) {
  Argv argv(tool);
  constexpr size_t kStackBytes = 64 * 1024;
  void* stack = mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) return -1;
  SharedStart start{open("/dev/null", O_WRONLY | O_CLOEXEC), argv.get()};
  const double began = bench::cpu_us(RUSAGE_SELF);
  for (int i = 0; i < kStartsPerRound; ++i) {
    const pid_t pid = clone(shared_start_child, static_cast<char*>(stack) + kStackBytes,
                            CLONE_VM | SIGCHLD, &start);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
  }
  const double spent = bench::cpu_us(RUSAGE_SELF) - began;
  close(start.null_fd);
  munmap(stack, kStackBytes);
  return spent / kStartsPerRound;
}

// One pass over `work` with no start between passes.
double work_alone(std::vector<char>& work) {
  const double start = bench::cpu_us(RUSAGE_SELF);
  for (int i = 0; i < kStartsPerRound; ++i) touch(work);
  return (bench::cpu_us(RUSAGE_SELF) - start) / kStartsPerRound;
}

double minimal_process_per_start(const std::vector<std::string>& tool) {
  std::vector<std::string> args = {"direct", std::to_string(kStartsPerRound)};
  args.insert(args.end(), tool.begin(), tool.end());
  int output_fd = -1;
  const pid_t pid = start_probe(args, -1, &output_fd);
  return pid < 0 ? -1 : finish_probe(pid, output_fd);
}

// This process's CPU per request and the server's own, per start.
std::pair<double, double> through_server_per_start(const std::vector<std::string>& tool) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return {-1, -1};
  std::vector<std::string> args = {"serve"};
  args.insert(args.end(), tool.begin(), tool.end());
  int output_fd = -1;
  const pid_t pid = start_probe(args, pair[1], &output_fd);
  close(pair[1]);
  if (pid < 0) {
    close(pair[0]);
    return {-1, -1};
  }
  const double start = bench::cpu_us(RUSAGE_SELF);
  bool answered = true;
  for (int i = 0; i < kStartsPerRound && answered; ++i) {
    char byte = 's';
    answered = write(pair[0], &byte, 1) == 1 && read(pair[0], &byte, 1) == 1;
  }
  const double mine = (bench::cpu_us(RUSAGE_SELF) - start) / kStartsPerRound;
  close(pair[0]);
  const double server = finish_probe(pid, output_fd);
  return answered ? std::make_pair(mine, server) : std::make_pair(-1.0, -1.0);
}

// One of the cheapest system calls, for the price of the many that any start and wait makes.
double system_call_cpu_us() {
  constexpr int kCalls = 20'000;
  const double start = bench::cpu_us(RUSAGE_SELF);
  for (int i = 0; i < kCalls; ++i) benchmark::DoNotOptimize(syscall(SYS_getppid));
  return (bench::cpu_us(RUSAGE_SELF) - start) / kCalls;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void BM_tool_start_floor(benchmark::State& state) {
  for (auto _ : state) {
    test::TempHome home;
    bench::show_step(home, 0);
    const std::vector<std::string> tool = floor_tool();
    std::vector<char> none;
    std::vector<char> work(kWorkBytes);
    touch(work);
    std::vector<double> own, shared, minimal, requests, server, through, calls, alone, slowed;
    for (int round = 0; round < kFloorRounds; ++round) {
      calls.push_back(system_call_cpu_us());
      own.push_back(this_process_per_start(tool, none));
      shared.push_back(shared_memory_per_start(tool));
      const double work_cost = work_alone(work);
      alone.push_back(work_cost);
      slowed.push_back(this_process_per_start(tool, work) - own.back() - work_cost);
      minimal.push_back(minimal_process_per_start(tool));
      const auto [mine, theirs] = through_server_per_start(tool);
      requests.push_back(mine);
      server.push_back(theirs);
      through.push_back(mine + theirs);
      if (minimal.back() < 0 || mine < 0 || theirs < 0) {
        state.SkipWithError("tool_start_probe failed");
        return;
      }
    }
    state.counters["this_process_cpu_us_per_start"] = median(own);
    state.counters["this_process_shared_memory_cpu_us_per_start"] = median(shared);
    state.counters["minimal_process_cpu_us_per_start"] = median(minimal);
    state.counters["start_server_request_cpu_us_per_start"] = median(requests);
    state.counters["start_server_own_cpu_us_per_start"] = median(server);
    state.counters["start_server_total_cpu_us_per_start"] = median(through);
    state.counters["system_call_cpu_us"] = median(calls);
    state.counters["work_alone_cpu_us"] = median(alone);
    state.counters["work_slowed_by_a_start_cpu_us"] = median(slowed);
  }
}
BENCHMARK(BM_tool_start_floor)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vesperly

VESPERLY_BENCHMARK_MAIN()
