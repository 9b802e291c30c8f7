// A process as small as one can be that starts tools: libc only, no threads, almost no heap. It
// gives command_runner_bench the least CPU a tool start can cost a process on this machine,
// for comparison with what a start costs the program itself.
//
//   tool_start_probe direct N PROGRAM [ARG...]
//       starts PROGRAM N times, one after another, each waited for, its output to /dev/null;
//       prints its own CPU time per start in microseconds.
//   tool_start_probe serve PROGRAM [ARG...]
//       a start server on descriptor 3 (a stream socket): for each byte read, one start as
//       above, answered by one byte once the tool has ended; at end of file prints its own CPU
//       time per start. The caller counts its own side of each start.
//
// Both use vfork and execve, as the program's runner does.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: tool_start_probe direct N PROGRAM [ARG...] | serve PROGRAM [ARG...]\n");
    return 2;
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
