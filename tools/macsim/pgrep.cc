// pgrep: "pgrep -x NAME", the pids of the processes (daemons included) whose name is exactly
// NAME, one a line; exit 1 when none matches.

#include <cstdio>
#include <string>

#include "session_desktop.h"
#include "tools.h"

namespace vesperly::macsim {

int run_pgrep(const Invocation& call) {
  if (call.args.size() != 2 || call.args[0] != "-x") {
    std::fputs("usage: pgrep -x pattern\n", stderr);
    return 2;
  }
  auto desktop = load_session_desktop(call.home);
  if (!desktop.ok()) {
    std::fprintf(stderr, "vesperly-macsim: pgrep: %s\n", desktop.error().c_str());
    return 3;
  }
  std::string text;
  for (const SimProcess& p : desktop->processes) {
    if (p.name == call.args[1]) text += std::to_string(p.pid) + "\n";
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  return text.empty() ? 1 : 0;
}

}  // namespace vesperly::macsim
