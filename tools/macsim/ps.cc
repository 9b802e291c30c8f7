// ps: the three forms the capture side runs: "-p PID -o comm=" (the executable path),
// "-p PID -o command=" (the command line) and "-axo pid=,ppid=" (every process and its parent).
// An unknown pid prints nothing and exits 1, as the real tool does.

#include <cstdio>
#include <string>

#include "session_desktop.h"
#include "tools.h"

namespace vesperly::macsim {
namespace {

void print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

bool parse_pid(const std::string& text, int64_t& pid) {
  if (text.empty()) return false;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9' || value > 1'000'000'000'000LL) return false;
    value = value * 10 + (c - '0');
  }
  pid = value;
  return true;
}

}  // namespace

int run_ps(const Invocation& call) {
  auto desktop = load_session_desktop(call.home);
  if (!desktop.ok()) {
    std::fprintf(stderr, "vesperly-macsim: ps: %s\n", desktop.error().c_str());
    return 1;
  }
  const auto& args = call.args;
  if (args.size() == 2 && args[0] == "-axo" && args[1] == "pid=,ppid=") {
    std::string text;
    for (const SimProcess& p : desktop->processes) {
      char line[64];
      std::snprintf(line, sizeof line, "%5lld %5lld\n", static_cast<long long>(p.pid),
                    static_cast<long long>(p.ppid));
      text += line;
    }
    print(text);
    return 0;
  }
  int64_t pid = 0;
  if (args.size() == 4 && args[0] == "-p" && parse_pid(args[1], pid) && args[2] == "-o" &&
      (args[3] == "comm=" || args[3] == "command=")) {
    const SimProcess* process = desktop->process(pid);
    if (process == nullptr) return 1;
    std::optional<std::string> value =
        args[3] == "comm=" ? process->executable
                           : (process->command ? process->command : process->executable);
    // A process without a known executable shows its name, as ps does for kernel tasks.
    print(value.value_or(process->name) + "\n");
    return 0;
  }
  std::fputs("ps: unsupported arguments\nusage: ps -p pid -o comm= | ps -axo pid=,ppid=\n", stderr);
  return 1;
}

}  // namespace vesperly::macsim
