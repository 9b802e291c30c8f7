// A process as small as one can be that starts tools: libc only, no threads, almost no heap. It
// gives command_runner_bench the least CPU a tool start can cost a process on this machine,
// for comparison with what a start costs the program itself, and capture_realtime.sh the least
// a real-time capture run's tool starts can cost.
//
//   tool_start_probe direct N PROGRAM [ARG...]
//       starts PROGRAM N times, one after another, each waited for, its output to /dev/null;
//       prints its own CPU time per start in microseconds.
//   tool_start_probe serve PROGRAM [ARG...]
//       a start server on descriptor 3 (a stream socket): for each byte read, one start as
//       above, answered by one byte once the tool has ended; at end of file prints its own CPU
//       time per start. The caller counts its own side of each start.
//   tool_start_probe ticks PERIOD_MS TICKS CALLS_FILE
//       replays the tool runs of a capture run (CALLS_FILE: lines of the simulator's call log)
//       in TICKS ticks PERIOD_MS apart on the wall clock, and does nothing else: each run started,
//       its output read, the tool reaped. Prints the ticks and, per tick, its own CPU time and
//       its tools' (see replay_ticks).
//
// direct and serve use vfork and execve; ticks starts each tool as cheaply as a caller can.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace {

double own_cpu_us() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

bool start_and_wait(int null_fd, char** argv) {
  const pid_t pid = vfork();
  if (pid == 0) {
    dup2(null_fd, STDOUT_FILENO);
    dup2(null_fd, STDERR_FILENO);
    execvp(argv[0], argv);
    _exit(127);
  }
  if (pid < 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return true;
}


// --- ticks: the floor of a capture run's tool starts ------------------------------------------

// A JSON string at `*at` (just past its opening quote) decoded into `out`, which never needs more
// room than the encoded text; `*at` is left past the closing quote. False on malformed text.
bool decode_json_string(const char** at, char* out) {
  const char* p = *at;
  while (*p != '"') {
    if (*p == '\0' || *p == '\n') return false;
    if (*p != '\\') {
      *out++ = *p++;
      continue;
    }
    ++p;
    switch (*p) {
      case '"': case '\\': case '/': *out++ = *p++; break;
      case 'b': *out++ = '\b'; ++p; break;
      case 'f': *out++ = '\f'; ++p; break;
      case 'n': *out++ = '\n'; ++p; break;
      case 'r': *out++ = '\r'; ++p; break;
      case 't': *out++ = '\t'; ++p; break;
      case 'u': {
        auto hex4 = [](const char* h, unsigned* value) {
          *value = 0;
          for (int k = 0; k < 4; ++k) {
            const char c = h[k];
            const unsigned digit = c >= '0' && c <= '9'   ? static_cast<unsigned>(c - '0')
                                   : c >= 'a' && c <= 'f' ? static_cast<unsigned>(c - 'a' + 10)
                                   : c >= 'A' && c <= 'F' ? static_cast<unsigned>(c - 'A' + 10)
                                                          : 16U;
            if (digit == 16) return false;
            *value = *value * 16 + digit;
          }
          return true;
        };
        unsigned code = 0;
        if (!hex4(p + 1, &code)) return false;
        p += 5;
        unsigned low = 0;
        if (code >= 0xD800 && code < 0xDC00 && p[0] == '\\' && p[1] == 'u' && hex4(p + 2, &low) &&
            low >= 0xDC00 && low < 0xE000) {
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          p += 6;
        }
        if (code < 0x80) {
          *out++ = static_cast<char>(code);
        } else if (code < 0x800) {
          *out++ = static_cast<char>(0xC0 | (code >> 6));
          *out++ = static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
          *out++ = static_cast<char>(0xE0 | (code >> 12));
          *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
          *out++ = static_cast<char>(0x80 | (code & 0x3F));
        } else {
          *out++ = static_cast<char>(0xF0 | (code >> 18));
          *out++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
          *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
          *out++ = static_cast<char>(0x80 | (code & 0x3F));
        }
        break;
      }
      default: return false;
    }
  }
  *out = '\0';
  *at = p + 1;
  return true;
}

struct Call {
  const char* path;  // the program found on PATH, as the runner's search finds it
  char** argv;       // argv[0] is the tool's name, as the simulator is started under it
  bool starts_tick;
};

bool has_arg(const Call& call, const char* text) {
  for (char** arg = call.argv + 1; *arg != nullptr; ++arg) {
    if (strstr(*arg, text) != nullptr) return true;
  }
  return false;
}

bool is_tool(const Call& call, const char* name) { return strcmp(call.argv[0], name) == 0; }

// The call log holds no times, so the ticks are found from their order: a tick's first tool is
// the device probe's lid query when the device answer is due, else its idle query. An idle query
// within the device probe's tick, or within the agent status that a closing segment refreshes
// (after its list of running applications), is not a new tick.
void mark_ticks(Call* calls, size_t count) {
  bool in_device_probe = false;
  bool in_agent_status = false;
  for (size_t i = 0; i < count; ++i) {
    Call& call = calls[i];
    const bool lid = is_tool(call, "ioreg") && has_arg(call, "AppleClamshellState");
    const bool idle = is_tool(call, "ioreg") && has_arg(call, "IOHIDSystem");
    if (lid) {
      call.starts_tick = true;
      in_device_probe = true;
      in_agent_status = false;
    } else if (idle) {
      call.starts_tick = !in_device_probe && !in_agent_status;
      in_device_probe = false;
      in_agent_status = false;
    }
    if (is_tool(call, "osascript") && has_arg(call, "name of every application process")) {
      in_agent_status = true;
    }
  }
  if (count > 0) calls[0].starts_tick = true;
}

// The file found for `name` on PATH (execvp's search, done once before the run); null if none.
const char* find_on_path(const char* name) {
  if (strchr(name, '/') != nullptr) return name;
  const char* path = getenv("PATH");
  if (path == nullptr) path = "/bin:/usr/bin";
  const size_t name_length = strlen(name);
  while (true) {
    const char* colon = strchr(path, ':');
    const size_t folder = colon != nullptr ? static_cast<size_t>(colon - path) : strlen(path);
    char* candidate = static_cast<char*>(malloc(folder + name_length + 2));
    memcpy(candidate, path, folder);
    candidate[folder] = '/';
    memcpy(candidate + folder + 1, name, name_length + 1);
    if (access(candidate, X_OK) == 0) return candidate;
    free(candidate);
    if (colon == nullptr) return nullptr;
    path = colon + 1;
  }
}

// The simulator's call log: one JSON object a line, {"tool":..,"args":[..],"stdin":..}. Calls
// that fed the tool standard input (the keychain's, at start-up) are left out.
Call* read_calls(const char* file, size_t* count) {
  FILE* in = fopen(file, "r");
  if (in == nullptr) return nullptr;
  fseek(in, 0, SEEK_END);
  const long size = ftell(in);
  fseek(in, 0, SEEK_SET);
  char* text = static_cast<char*>(malloc(static_cast<size_t>(size) + 1));
  char* decoded = static_cast<char*>(malloc(static_cast<size_t>(size) + 1));
  if (fread(text, 1, static_cast<size_t>(size), in) != static_cast<size_t>(size)) return nullptr;
  fclose(in);
  text[size] = '\0';
  size_t lines = 0;
  for (const char* p = text; *p != '\0'; ++p) lines += *p == '\n';
  Call* calls = static_cast<Call*>(calloc(lines + 1, sizeof(Call)));
  *count = 0;
  char* room = decoded;
  for (const char* line = text; *line != '\0';) {
    const char* end = strchr(line, '\n');
    if (end == nullptr) end = line + strlen(line);
    const char* tool = strstr(line, "\"tool\":\"");
    const char* args = strstr(line, "\"args\":[");
    const char* stdin_member = strstr(line, "\"stdin\":");
    if (tool != nullptr && args != nullptr && tool < end && args < end &&
        (stdin_member == nullptr || strncmp(stdin_member + 8, "null", 4) == 0)) {
      size_t arg_count = 0;
      for (const char* p = args + 8; p < end && *p != ']'; ++p) {
        if (*p == '"') {
          ++arg_count;
          for (++p; *p != '"'; ++p) p += *p == '\\';
        }
      }
      char** argv = static_cast<char**>(calloc(arg_count + 2, sizeof(char*)));
      const char* at = tool + 8;
      argv[0] = room;
      if (!decode_json_string(&at, room)) return nullptr;
      room += strlen(room) + 1;
      at = args + 8;
      for (size_t k = 0; k < arg_count; ++k) {
        while (*at != '"') ++at;
        ++at;
        argv[k + 1] = room;
        if (!decode_json_string(&at, room)) return nullptr;
        room += strlen(room) + 1;
      }
      Call& call = calls[(*count)++];
      call.argv = argv;
      call.path = find_on_path(argv[0]);
      if (call.path == nullptr) return nullptr;
    }
    line = *end == '\0' ? end : end + 1;
  }
  mark_ticks(calls, *count);
  return calls;
}

// This thread's time on a CPU, from the scheduler (as capture_realtime.sh reads capture's
// threads), in nanoseconds.
double thread_cpu_ns() {
  FILE* in = fopen("/proc/thread-self/schedstat", "r");
  if (in == nullptr) return 0;
  unsigned long long run = 0;
  if (fscanf(in, "%llu", &run) != 1) run = 0;
  fclose(in);
  return static_cast<double>(run);
}

// The reaped children's CPU from /proc/self/stat (cutime and cstime, fields 16 and 17), in
// nanoseconds, as the script reads capture's; the process name holds no blank here.
double children_cpu_ns() {
  FILE* in = fopen("/proc/self/stat", "r");
  if (in == nullptr) return 0;
  unsigned long long field = 0, cutime = 0, cstime = 0;
  char word[256];
  for (int k = 1; k <= 17; ++k) {
    if (k <= 3) {
      if (fscanf(in, "%255s", word) != 1) break;
      continue;
    }
    if (fscanf(in, "%llu", &field) != 1) break;
    if (k == 16) cutime = field;
    if (k == 17) cstime = field;
  }
  fclose(in);
  return static_cast<double>(cutime + cstime) * 1e9 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct ChildStart {
  const Call* call;
  int stdout_fd;
};

alignas(64) char g_child_stack[64 * 1024];
int g_stdin_fd = -1;
int g_stderr_fd = -1;

// The child shares this process's memory and runs while the caller goes on to wait, so it uses
// nothing but system calls that succeed (errno is the caller's) and execve.
int child_main(void* argument) {
  const ChildStart* start = static_cast<const ChildStart*>(argument);
  syscall(SYS_dup2, g_stdin_fd, STDIN_FILENO);
  syscall(SYS_dup2, start->stdout_fd, STDOUT_FILENO);
  syscall(SYS_dup2, g_stderr_fd, STDERR_FILENO);
  syscall(SYS_execve, start->call->path, start->call->argv, environ);
  syscall(SYS_exit_group, 127);
  return 127;
}

// One tool run at its least: started on a shared-memory clone (the caller does not sleep until
// the tool executes), waited for by its exit alone (one wake of the caller for a usual tool,
// whose whole answer then waits in a pipe that holds 1 MiB), its answer read, the tool reaped.
bool run_tool(const Call& call) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return false;
  fcntl(out[0], F_SETPIPE_SZ, 1 << 20);
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  ChildStart start{&call, out[1]};
  const pid_t pid = clone(child_main, g_child_stack + sizeof g_child_stack, CLONE_VM | SIGCHLD,
                          &start);
  close(out[1]);
  if (pid < 0) {
    close(out[0]);
    return false;
  }
  const int exited = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  char buffer[65536];
  bool open_stream = true;
  for (int wait_ms = 100;; wait_ms = -1) {
    struct pollfd watch[2] = {{exited, POLLIN, 0}, {out[0], POLLIN, 0}};
    // First the exit alone; a tool still running after that has its output read as it comes.
    const int watched = wait_ms < 0 && open_stream ? 2 : 1;
    if (poll(watch, static_cast<nfds_t>(watched), wait_ms) < 0 && errno != EINTR) break;
    if (watched == 2 && watch[1].revents != 0) {
      const ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n == 0) open_stream = false;
    }
    if (watch[0].revents != 0) break;
  }
  while (read(out[0], buffer, sizeof buffer) > 0) {
  }
  close(out[0]);
  close(exited);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}

double monotonic_ns() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// Runs `ticks` ticks `period_ms` apart, each a sleep to its time and then the calls of one tick
// of the log in order; ticks beyond the log's only wake (a capture tick gated without a tool).
// Prints "ticks= groups= calls= seconds= own_ms_per_tick= tools_ms_per_tick=".
int replay_ticks(long period_ms, long ticks, const char* file) {
  size_t count = 0;
  Call* calls = read_calls(file, &count);
  if (calls == nullptr) {
    fprintf(stderr, "tool_start_probe: cannot read the calls in %s\n", file);
    return 1;
  }
  long groups = 0;
  for (size_t i = 0; i < count; ++i) groups += calls[i].starts_tick;
  if (ticks < groups) ticks = groups;
  g_stdin_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  g_stderr_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (g_stdin_fd < 0 || g_stderr_fd < 0) return 1;

  const double own_start = thread_cpu_ns();
  const double tools_start = children_cpu_ns();
  const double wall_start = monotonic_ns();
  struct timespec next {};
  clock_gettime(CLOCK_MONOTONIC, &next);
  size_t at = 0;
  for (long tick = 0; tick < ticks; ++tick) {
    next.tv_sec += period_ms / 1000;
    next.tv_nsec += (period_ms % 1000) * 1'000'000;
    if (next.tv_nsec >= 1'000'000'000) {
      next.tv_nsec -= 1'000'000'000;
      ++next.tv_sec;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
    }
    do {
      if (at < count && !run_tool(calls[at])) return 1;
      ++at;
    } while (at < count && !calls[at].starts_tick);
  }
  const double own = thread_cpu_ns() - own_start;
  const double tools = children_cpu_ns() - tools_start;
  const double seconds = (monotonic_ns() - wall_start) / 1e9;
  const double per = static_cast<double>(ticks > 0 ? ticks : 1);
  printf("ticks=%ld groups=%ld calls=%zu seconds=%.1f own_ms_per_tick=%.3f "
         "tools_ms_per_tick=%.3f\n",
         ticks, groups, count, seconds, own / 1e6 / per, tools / 1e6 / per);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr,
            "usage: tool_start_probe direct N PROGRAM [ARG...] | serve PROGRAM [ARG...] | "
            "ticks PERIOD_MS TICKS CALLS_FILE\n");
    return 2;
  }
  if (strcmp(argv[1], "ticks") == 0) {
    if (argc != 5) return 2;
    return replay_ticks(strtol(argv[2], nullptr, 10), strtol(argv[3], nullptr, 10), argv[4]);
  }
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_fd < 0) return 1;
  const double start = own_cpu_us();
  long starts = 0;
  if (strcmp(argv[1], "direct") == 0 && argc >= 4) {
    const long wanted = strtol(argv[2], nullptr, 10);
    for (; starts < wanted; ++starts) {
      if (!start_and_wait(null_fd, argv + 3)) return 1;
    }
  } else if (strcmp(argv[1], "serve") == 0) {
    char request = 0;
    while (read(3, &request, 1) == 1) {
      if (!start_and_wait(null_fd, argv + 2)) return 1;
      ++starts;
      if (write(3, &request, 1) != 1) return 1;
    }
  } else {
    return 2;
  }
  printf("%.3f\n", starts > 0 ? (own_cpu_us() - start) / static_cast<double>(starts) : 0.0);
  return 0;
}
