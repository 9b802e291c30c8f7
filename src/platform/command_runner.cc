#include "platform/command_runner.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "base/guarded.h"
#include "base/utf8.h"

extern char** environ;

namespace vesperly {
namespace {

using SteadyClock = std::chrono::steady_clock;

// How often the exit of a tool is checked when the kernel offers no process descriptor.
constexpr int kExitPollIntervalMs = 5;

// How long a tool is first left alone, woken for nothing but its exit: a usual tool answers well
// within it, and its whole answer is then waiting in the pipes. Every wake-up of the calling
// thread costs it a switch of task, which on a virtual machine is most of what a tool start
// costs the program. A tool still running after it has its streams watched as they come.
constexpr int kQuietWaitMs = 100;

// What the output pipe holds before a tool writing to it has to wait for the caller (the
// kernel's default is 64 KiB). Anything larger than this is read once the quiet wait is over.
// 1 MiB is the most an unprivileged process may ask for by default; a refusal keeps the default.
constexpr int kOutputPipeBytes = 1 << 20;

std::string errno_text(int error) {
  char buffer[256];
  return strerror_r(error, buffer, sizeof buffer);
}

// Closes on destruction; -1 means nothing is held.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
};

// A close-on-exec pipe whose ends are above the standard descriptors, so that the child's
// dup2 onto 0, 1 and 2 never meets one of its own sources.
Result<Pipe> make_pipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return Error{errno_text(errno)};
  Pipe pipe{Fd(fds[0]), Fd(fds[1])};
  for (Fd* end : {&pipe.read, &pipe.write}) {
    if (end->get() > 2) continue;
    int moved = fcntl(end->get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return Error{errno_text(errno)};
    *end = Fd(moved);
  }
  return pipe;
}

// /dev/null for writing, opened once for the whole program and kept open: the error output of
// every tool whose caller discards it. Above the standard descriptors and close-on-exec, like the
// pipes; -1 when it cannot be opened (the caller then reads the output from a pipe as usual).
int discarded_output_descriptor() {
  static const int descriptor = [] {
    int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (fd >= 0 && fd <= 2) {
      const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
      close(fd);
      fd = moved;
    }
    return fd;
  }();
  return descriptor;
}

// Our own pipe ends carry no other status flag, so the flags are set without reading them.
void set_nonblocking(int fd) { fcntl(fd, F_SETFL, O_NONBLOCK); }

// Writes without letting a closed pipe raise SIGPIPE in this process: the signal is blocked for
// this thread during the write, and one it raised is consumed before the mask is restored
// (unless one was already pending, which belongs to someone else).
ssize_t write_without_sigpipe(int fd, const char* data, size_t size, int* error) {
  sigset_t pipe_set, previous, pending;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_set, &previous);
  ssize_t written = ::write(fd, data, size);
  *error = errno;
  if (written < 0 && *error == EPIPE && !was_pending) {
    const struct timespec zero {};
    while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return written;
}

struct Capture {
  std::string* text;
  bool* truncated;
};

// Reads what is available, a bounded amount per call so that the other streams and the
// deadline are looked at in between; false once the stream has ended or failed.
bool drain(int fd, Capture capture, size_t cap) {
  char buffer[65536];
  for (int chunk = 0; chunk < 16; ++chunk) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      size_t room = cap - std::min(cap, capture.text->size());
      size_t keep = std::min(room, static_cast<size_t>(n));
      capture.text->append(buffer, keep);
      if (keep < static_cast<size_t>(n)) *capture.truncated = true;
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
  return true;
}

// How the child is started.
//  - kSharedMemory: clone with CLONE_VM alone. The child runs on a stack of its own, in this
//    process's memory, while the caller goes on to wait for its output. A start then costs the
//    caller one task switch, not vfork's two (the caller sleeping until the child has executed
//    the tool), and the child often executes on another processor, leaving the caller's caches
//    warm: on the virtual machine we measured, a tool run cost the calling thread about a fifth
//    less than with vfork, and a capture tick about a sixth less. The child makes raw system
//    calls only, so that it never writes errno, which it would share with the caller's thread.
//  - kOwnMemory: fork, where raw system calls are not written for this processor, and under
//    ThreadSanitizer (which cannot follow a child in its memory). The reason a start failed
//    comes back through a pipe.
// glibc's posix_spawn was the third choice: it maps and unmaps a stack for every child, and the
// unmapping interrupts every processor this program's threads ran on.
enum class StartMode { kSharedMemory, kOwnMemory };
#if defined(__SANITIZE_THREAD__) || !defined(__x86_64__)
constexpr StartMode kStartMode = StartMode::kOwnMemory;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr StartMode kStartMode = StartMode::kOwnMemory;
#else
constexpr StartMode kStartMode = StartMode::kSharedMemory;
#endif
#else
constexpr StartMode kStartMode = StartMode::kSharedMemory;
#endif

// The child's code, and only it, runs between the start and the tool's execution; a sanitizer
// must not instrument it (its shadow and fake stacks belong to the caller's thread), nor the
// fuzzing coverage of the sanitizer build, whose callbacks run in the runtime.
#if defined(__clang__)
#define VSP_CHILD_CODE \
  __attribute__((noinline, no_sanitize("address", "undefined", "coverage")))
#else
#define VSP_CHILD_CODE __attribute__((noinline, no_sanitize("address", "undefined")))
#endif

// A system call that reports failure as a negative errno value and leaves errno alone.
#if defined(__x86_64__)
__attribute__((always_inline)) inline long child_syscall(long number, long a1 = 0, long a2 = 0,
                                                         long a3 = 0, long a4 = 0) {
  long result;
  register long r10 asm("r10") = a4;
  asm volatile("syscall"
               : "=a"(result)
               : "a"(number), "D"(a1), "S"(a2), "d"(a3), "r"(r10)
               : "rcx", "r11", "memory");
  return result;
}
#else
// Used only where the child has memory of its own, so its errno is its own too.
inline long child_syscall(long number, long a1 = 0, long a2 = 0, long a3 = 0, long a4 = 0) {
  const long result = syscall(number, a1, a2, a3, a4);
  return result < 0 ? -errno : result;
}
#endif

// Everything the child needs, prepared before it is started: the child may only make system
// calls (no allocation, no locks, nothing that reads a std::string) and must not return.
struct ChildPlan {
  int stdin_fd = -1;  // -1: /dev/null
  int stdout_fd = -1;
  int stderr_fd = -1;
  // The files to execute, in order, ending with a null: the program itself when it names a
  // path, else the program in each folder of the search path.
  std::vector<std::string> candidate_texts;
  std::vector<const char*> candidates;
  const char* const* candidate_list = nullptr;  // candidates.data(), for the child
  char** argv = nullptr;
  char** envp = nullptr;
  // The process that starts the child, taken before the start: a child whose parent is
  // another one by the time it asked to die with its parent was orphaned already.
  long parent_pid = 0;
  int error_fd = -1;  // kOwnMemory: where the child writes the reason it could not execute
  // kSharedMemory: the reason the child could not execute the tool (an errno value), written
  // by the child before it exits; read once it has been reaped.
  volatile int exec_error = 0;
};

// The search of execvp, done before the start: "" in PATH is the current folder, and a PATH
// that is not set is the system's default.
std::vector<std::string> exec_candidates(const std::string& program) {
  if (program.find('/') != std::string::npos) return {program};
  std::string search;
  if (const char* path = getenv("PATH"); path != nullptr) {
    search = path;
  } else {
    search = "/bin:/usr/bin";
  }
  std::vector<std::string> candidates;
  size_t at = 0;
  while (true) {
    const size_t colon = search.find(':', at);
    std::string folder =
        search.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
    candidates.push_back(folder.empty() ? program : folder + "/" + program);
    if (colon == std::string::npos) break;
    at = colon + 1;
  }
  return candidates;
}

// Child code from here to child_entry: with the sanitizers the program is built unoptimised,
// so nothing here may call a function that is not child code itself or always inlined.

VSP_CHILD_CODE bool close_range_of(unsigned from, unsigned to) {
#ifdef SYS_close_range
  return from > to || child_syscall(SYS_close_range, from, to, 0) == 0;
#else
  return false;
#endif
}

// Closes every descriptor from `first` on except `keep` (-1: none).
VSP_CHILD_CODE void close_descriptors_from(int first, int keep) {
  const unsigned from = static_cast<unsigned>(first);
  if (keep < first ? close_range_of(from, ~0U)
                   : close_range_of(from, static_cast<unsigned>(keep) - 1) &&
                         close_range_of(static_cast<unsigned>(keep) + 1, ~0U)) {
    return;
  }
  // Only where the kernel cannot close a range at once: the limit is asked here, in the
  // child, so a start on a kernel that can does not pay for it.
  struct rlimit limit {};
  int max_fd = 1024;
  if (child_syscall(SYS_prlimit64, 0, RLIMIT_NOFILE, 0, reinterpret_cast<long>(&limit)) == 0 &&
      limit.rlim_cur != RLIM_INFINITY) {
    max_fd = limit.rlim_cur < 65'536 ? static_cast<int>(limit.rlim_cur) : 65'536;
  }
  for (int fd = first; fd <= max_fd; ++fd) {
    if (fd != keep) child_syscall(SYS_close, fd);
  }
}

// The kernel's own form of a signal action, as rt_sigaction takes it.
struct KernelSigaction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  unsigned long mask;
};

[[noreturn]] VSP_CHILD_CODE void child_exit(ChildPlan* plan, int error) {
  plan->exec_error = error;
  if (plan->error_fd >= 0) {
    while (child_syscall(SYS_write, plan->error_fd, reinterpret_cast<long>(&error), sizeof error) ==
           -EINTR) {
    }
  }
  for (;;) child_syscall(SYS_exit_group, 127);
}

VSP_CHILD_CODE void move_descriptor(ChildPlan* plan, int from, int to) {
  if (from == to) return;
  const long result = child_syscall(SYS_dup2, from, to);
  if (result < 0) child_exit(plan, static_cast<int>(-result));
}

// Runs in the child: its own process group (so a time-out can end everything it started), the
// three streams, no other descriptor (ones opened elsewhere without close-on-exec must not leak
// into the tool), default dispositions and an empty signal mask (the caller's thread may block
// or ignore signals, SIGPIPE above all, that the tool must see as usual), then the tool.
[[noreturn]] VSP_CHILD_CODE void exec_child(ChildPlan* plan) {
  // A tool must not outlive a program that is killed outright (a hung one would run on for
  // ever). Asked before anything else; the check after it closes the window in which the
  // parent could have died first.
  child_syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL);
  if (child_syscall(SYS_getppid) != plan->parent_pid) {
    for (;;) child_syscall(SYS_exit_group, 127);
  }
  KernelSigaction default_action{};
  default_action.handler = SIG_DFL;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (signal_number == SIGKILL || signal_number == SIGSTOP) continue;
    child_syscall(SYS_rt_sigaction, signal_number, reinterpret_cast<long>(&default_action), 0,
                  sizeof(unsigned long));
  }
  const long grouped = child_syscall(SYS_setpgid, 0, 0);
  if (grouped < 0) child_exit(plan, static_cast<int>(-grouped));
  long stdin_fd = plan->stdin_fd;
  if (stdin_fd < 0) {
    static const char kNull[] = "/dev/null";
    stdin_fd = child_syscall(SYS_openat, AT_FDCWD, reinterpret_cast<long>(kNull), O_RDONLY);
    if (stdin_fd < 0) child_exit(plan, static_cast<int>(-stdin_fd));
  }
  move_descriptor(plan, static_cast<int>(stdin_fd), STDIN_FILENO);
  move_descriptor(plan, plan->stdout_fd, STDOUT_FILENO);
  move_descriptor(plan, plan->stderr_fd, STDERR_FILENO);
  close_descriptors_from(3, plan->error_fd);
  const unsigned long no_signals = 0;
  child_syscall(SYS_rt_sigprocmask, SIG_SETMASK, reinterpret_cast<long>(&no_signals), 0,
                sizeof no_signals);

  int error = ENOENT;
  bool denied = false;
  for (const char* const* candidate = plan->candidate_list; *candidate != nullptr; ++candidate) {
    error = static_cast<int>(-child_syscall(SYS_execve, reinterpret_cast<long>(*candidate),
                                            reinterpret_cast<long>(plan->argv),
                                            reinterpret_cast<long>(plan->envp)));
    // As execvp: a folder without the tool, or one that may not be searched, is passed over.
    if (error == EACCES) {
      denied = true;
    } else if (error != ENOENT && error != ENOTDIR) {
      break;
    }
  }
  child_exit(plan, denied && (error == ENOENT || error == ENOTDIR) ? EACCES : error);
}

VSP_CHILD_CODE int child_entry(void* plan) { exec_child(static_cast<ChildPlan*>(plan)); }

// The stack a shared-memory child runs on, one for each thread that starts tools (a thread
// starts one at a time and reaps it before the next), kept for the thread's life: mapping one
// for every start would cost what posix_spawn costs. Its lowest page is a guard.
class ChildStack {
 public:
  ~ChildStack() {
    if (base_ != nullptr) munmap(base_, kBytes);
  }
  // The top of the stack; null when it cannot be mapped.
  char* top() {
    if (base_ == nullptr) {
      void* mapped = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
      if (mapped == MAP_FAILED) return nullptr;
      mprotect(mapped, kGuardBytes, PROT_NONE);
      base_ = mapped;
    }
    return static_cast<char*>(base_) + kBytes;
  }

 private:
  static constexpr size_t kBytes = 64 * 1024;
  static constexpr size_t kGuardBytes = 4096;
  void* base_ = nullptr;
};

thread_local ChildStack t_child_stack;

// Starts the child as planned; the error is the reason it could not be started, or (kOwnMemory)
// could not execute the tool, as an errno value. `plan` must outlive the child's reaping: a
// shared-memory child reads it, and reports through it, until it has executed the tool.
Result<pid_t> start_child(ChildPlan& plan) {
  plan.candidates.clear();
  for (const std::string& text : plan.candidate_texts) plan.candidates.push_back(text.c_str());
  plan.candidates.push_back(nullptr);
  plan.candidate_list = plan.candidates.data();
  plan.exec_error = 0;
  plan.parent_pid = getpid();
  // Every signal stays blocked while the child may still run this program's code, so no
  // handler of this program runs in the child before its dispositions are reset.
  sigset_t all, previous;
  sigfillset(&all);
  if constexpr (kStartMode == StartMode::kSharedMemory) {
    char* stack = t_child_stack.top();
    if (stack == nullptr) return Error{errno_text(errno)};
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = clone(child_entry, stack, CLONE_VM | SIGCHLD, &plan);
    const int start_error = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (pid < 0) return Error{errno_text(start_error)};
    return pid;
  } else {
    int error_pipe[2] = {-1, -1};
    if (pipe2(error_pipe, O_CLOEXEC) != 0) return Error{errno_text(errno)};
    plan.error_fd = error_pipe[1];
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = fork();
    if (pid == 0) exec_child(&plan);
    const int start_error = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    close(error_pipe[1]);
    plan.error_fd = -1;
    int reported = 0;
    ssize_t got = 0;
    if (pid > 0) {
      while ((got = read(error_pipe[0], &reported, sizeof reported)) < 0 && errno == EINTR) {
      }
    }
    close(error_pipe[0]);
    if (pid < 0) return Error{errno_text(start_error)};
    if (got == static_cast<ssize_t>(sizeof reported)) {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return Error{errno_text(reported)};
    }
    return pid;
  }
}

// A descriptor that becomes readable when the child ends, so the wait for its exit can sit in the
// same poll as its output; -1 where the kernel has none (the exit is then polled for).
int open_exit_descriptor(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  return -1;
#endif
}

int milliseconds_until(SteadyClock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
  if (left.count() <= 0) return 0;
  // Round up so a wait never ends just before the deadline and spins.
  return static_cast<int>(std::min<int64_t>(left.count() + 1, 60'000));
}

// A wait status that no real child produces: the tool is gone but how it ended is unknown.
constexpr int kStatusUnknown = -1;

void record_status(int status, CommandOutput* out) {
  if (status == kStatusUnknown) return;
  if (WIFEXITED(status)) {
    out->exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    out->exit_code = -1;
    out->term_signal = WTERMSIG(status);
  }
}

// Waits for the child, retrying interrupted waits; true once it has been reaped.
bool reap(pid_t pid, int flags, int* status) {
  for (;;) {
    pid_t got = waitpid(pid, status, flags);
    if (got == pid) return true;
    if (got == 0) return false;
    if (errno == EINTR) continue;
    // ECHILD: the process ignores SIGCHLD, so the kernel reaped the tool and kept no status.
    // That is never taken for success.
    *status = kStatusUnknown;
    return true;
  }
}

Result<CommandOutput> run_command_unbounded(const std::string& program,
                                            const std::vector<std::string>& args,
                                            const CommandOptions& options);

// The ToolPass of each thread, innermost first through outer_.
thread_local ToolPass* t_current_pass = nullptr;
// The ToolStandIn of each thread, likewise; cleared while a stand-in answers.
thread_local ToolStandIn* t_stand_in = nullptr;

// The process groups of the tools running now. A group stays listed until just before its
// leader is reaped, so its id cannot have been reused when kill_running_tools signals it.
// Process-wide on purpose, not a runtime's: the children belong to the process, whichever
// runtime started them, and the exit path kills them all. Never destroyed: threads outside any
// runtime (the window system's tasks) may still run tools while the process exits.
Guarded<std::set<pid_t>>& running_groups() {
  static auto* groups = new Guarded<std::set<pid_t>>(LockRank::kChildProcessGroups);
  return *groups;
}

void list_running(pid_t group, bool running) {
  auto groups = running_groups().lock("running tools");
  if (!groups.ok()) return;
  if (running) {
    (*groups)->insert(group);
  } else {
    (*groups)->erase(group);
  }
}

// reap, but the group leaves the running list first, while the zombie still holds its id.
bool reap_listed(pid_t pid, int flags, int* status) {
  siginfo_t info{};
  int rc;
  do {
    rc = waitid(P_PID, pid, &info, WEXITED | WNOWAIT | (flags & WNOHANG));
  } while (rc != 0 && errno == EINTR);
  if (rc == 0 && info.si_pid == 0) return false;  // WNOHANG and still running
  list_running(pid, false);
  return reap(pid, flags, status);
}

CommandOutput skipped_output() {
  CommandOutput out;
  out.timed_out = true;
  out.skipped = true;
  return out;
}

}  // namespace

ToolPass::ToolPass(ToolPassLimits limits)
    : limits_(limits), deadline_(SteadyClock::now() + limits.budget), outer_(t_current_pass) {
  t_current_pass = this;
}

ToolPass::~ToolPass() { t_current_pass = outer_; }

ToolStandIn::ToolStandIn(Answer answer) : answer_(std::move(answer)), outer_(t_stand_in) {
  t_stand_in = this;
}

ToolStandIn::~ToolStandIn() { t_stand_in = outer_; }

size_t kill_running_tools() {
  auto groups = running_groups().lock("running tools");
  if (!groups.ok()) return 0;
  size_t signalled = 0;
  for (pid_t group : **groups) {
    if (kill(-group, SIGKILL) == 0) ++signalled;
  }
  return signalled;
}

Result<CommandOutput> run_command(const std::string& program, const std::vector<std::string>& args,
                                  const CommandOptions& given) {
  ToolPass* pass = given.bounded_by_pass ? t_current_pass : nullptr;
  CommandOptions options = given;
  if (pass != nullptr) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(pass->deadline_ - SteadyClock::now());
    const bool gave_up = std::find(pass->timed_out_.begin(), pass->timed_out_.end(), program) !=
                         pass->timed_out_.end();
    if (gave_up || left.count() <= 0) {
      ++pass->skipped_;
      return skipped_output();
    }
    options.timeout = std::min({options.timeout, pass->limits_.per_call, left});
  }
  std::optional<Result<CommandOutput>> answered;
  if (ToolStandIn* stand_in = t_stand_in; stand_in != nullptr) {
    struct Suspend {
      ToolStandIn* held;
      ~Suspend() { t_stand_in = held; }
    } suspend{stand_in};
    t_stand_in = nullptr;
    if (std::optional<CommandOutput> answer = stand_in->answer_(program, args)) {
      answered.emplace(std::move(*answer));
    }
  }
  auto out = answered ? std::move(*answered) : run_command_unbounded(program, args, options);
  if (pass != nullptr && out.ok() && out->timed_out &&
      std::find(pass->timed_out_.begin(), pass->timed_out_.end(), program) ==
          pass->timed_out_.end()) {
    pass->timed_out_.push_back(program);
  }
  return out;
}

namespace {

Result<CommandOutput> run_command_unbounded(const std::string& program,
                                            const std::vector<std::string>& args,
                                            const CommandOptions& options) {
  VSP_ASSIGN_OR_RETURN(Pipe out_pipe, make_pipe());
  const int discarded_fd = options.discard_stderr ? discarded_output_descriptor() : -1;
  Pipe err_pipe;
  if (discarded_fd < 0) {
    VSP_ASSIGN_OR_RETURN(err_pipe, make_pipe());
  }
  fcntl(out_pipe.read.get(), F_SETPIPE_SZ, kOutputPipeBytes);
  Pipe in_pipe;
  if (options.stdin_text) {
    VSP_ASSIGN_OR_RETURN(in_pipe, make_pipe());
  }

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  ChildPlan plan;
  plan.stdin_fd = options.stdin_text ? in_pipe.read.get() : -1;
  plan.stdout_fd = out_pipe.write.get();
  plan.stderr_fd = discarded_fd >= 0 ? discarded_fd : err_pipe.write.get();
  plan.candidate_texts = exec_candidates(program);
  plan.argv = argv.data();
  plan.envp = environ;
  VSP_ASSIGN_OR_RETURN(const pid_t pid, start_child(plan));
  const auto deadline = SteadyClock::now() + options.timeout;
  list_running(pid, true);

  // The child holds its own copies now; ours would keep the streams from ever ending.
  out_pipe.write.reset();
  err_pipe.write.reset();
  in_pipe.read.reset();
  set_nonblocking(out_pipe.read.get());
  if (err_pipe.read.open()) set_nonblocking(err_pipe.read.get());
  if (in_pipe.write.open()) set_nonblocking(in_pipe.write.get());

  CommandOutput out;
  const std::string empty;
  const std::string& input = options.stdin_text ? *options.stdin_text : empty;
  size_t input_written = 0;
  if (in_pipe.write.open() && input.empty()) in_pipe.write.reset();
  // Writes what the pipe takes of the rest of the input; a tool that stops reading early just
  // does not get the rest.
  auto feed_input = [&] {
    int error = 0;
    ssize_t n = write_without_sigpipe(in_pipe.write.get(), input.data() + input_written,
                                      input.size() - input_written, &error);
    if (n > 0) input_written += static_cast<size_t>(n);
    if (input_written == input.size() || (n < 0 && error != EAGAIN && error != EINTR)) {
      in_pipe.write.reset();
    }
  };

  // First the quiet wait: with its input all written, the tool is left to run until it exits,
  // so the usual call sleeps once and then finds the whole answer in the pipes at once, instead
  // of being woken for each piece of output and for each stream's end.
  Fd exit_fd;
  bool exit_fd_opened = false;
  bool reaped = false;
  int status = 0;
  if (in_pipe.write.open()) feed_input();
  if (!in_pipe.write.open()) {
    exit_fd = Fd(open_exit_descriptor(pid));
    exit_fd_opened = true;
    if (exit_fd.open()) {
      pollfd exit_poll{exit_fd.get(), POLLIN, 0};
      const int wait_ms = std::min(milliseconds_until(deadline), kQuietWaitMs);
      // An interrupted or failed wait just ends the quiet part early.
      if (wait_ms > 0 && ::poll(&exit_poll, 1, wait_ms) > 0) {
        reaped = reap_listed(pid, WNOHANG, &status);
      }
    }
  }

  // Then the streams are read until both have ended: the answer is complete only then. A tool
  // closes its streams as it exits, so its exit is looked for only after that; one that closes
  // its streams and stays is watched through the exit descriptor until the deadline.
  for (;;) {
    const bool streams_open = out_pipe.read.open() || err_pipe.read.open();
    if (!reaped && !streams_open) {
      reaped = reap_listed(pid, WNOHANG, &status);
      if (!reaped && !exit_fd_opened) {
        exit_fd = Fd(open_exit_descriptor(pid));
        exit_fd_opened = true;
        // It may have exited between the two calls; the descriptor would then be ready at once.
      }
    }
    if (reaped && !streams_open) break;

    pollfd fds[4];
    nfds_t count = 0;
    auto watch = [&](const Fd& fd, short events) {
      if (fd.open()) fds[count++] = pollfd{fd.get(), events, 0};
    };
    watch(out_pipe.read, POLLIN);
    watch(err_pipe.read, POLLIN);
    watch(in_pipe.write, POLLOUT);
    if (!reaped && !streams_open) watch(exit_fd, POLLIN);

    int wait_ms = milliseconds_until(deadline);
    if (wait_ms == 0) {
      out.timed_out = true;
      break;
    }
    if (!reaped && !streams_open && !exit_fd.open()) {
      wait_ms = std::min(wait_ms, kExitPollIntervalMs);
    }
    int ready = ::poll(fds, count, wait_ms);
    if (ready < 0 && errno != EINTR) {
      out.timed_out = true;  // cannot watch the tool any longer: end it as on a time-out
      break;
    }
    if (ready <= 0) continue;

    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      const int fd = fds[i].fd;
      if (fd == out_pipe.read.get()) {
        if (!drain(fd, {&out.stdout_text, &out.stdout_truncated}, options.max_output)) {
          out_pipe.read.reset();
        }
      } else if (fd == err_pipe.read.get()) {
        if (!drain(fd, {&out.stderr_text, &out.stderr_truncated}, options.max_output)) {
          err_pipe.read.reset();
        }
      } else if (fd == in_pipe.write.get()) {
        feed_input();
      } else if (fd == exit_fd.get()) {
        reaped = reap_listed(pid, 0, &status);
      }
    }
  }

  if (out.timed_out) {
    // The group id is the child's pid; it stays valid while any member lives, and the child
    // itself is not reaped yet unless only its descendants were holding the streams open.
    kill(-pid, SIGKILL);
    if (!reaped) reaped = reap_listed(pid, 0, &status);
  }
  // A shared-memory child that could not execute the tool has said why before it exited.
  if (plan.exec_error != 0) return Error{errno_text(plan.exec_error)};
  if (out.timed_out) {
    out.exit_code = -1;
    out.term_signal = SIGKILL;
    return out;
  }
  record_status(status, &out);
  // Killed from outside (kill_running_tools at shutdown): the tool gave no answer in time.
  if (out.term_signal == SIGKILL) out.timed_out = true;
  return out;
}

}  // namespace

std::optional<std::string> run_command_stdout(const std::string& program,
                                              const std::vector<std::string>& args) {
  CommandOptions options;
  options.discard_stderr = true;
  auto out = run_command(program, args, options);
  if (!out.ok() || !out->succeeded() || out->stdout_truncated) return std::nullopt;
  // Answers carry other applications' texts (window titles, paths); one bad byte in one title
  // must not hide every other line, so invalid bytes are replaced rather than the answer refused.
  const std::string text = utf8_sanitize(out->stdout_text);
  std::string_view trimmed = trim_unicode_white_space(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace vesperly
