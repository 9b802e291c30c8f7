// pmset: only "pmset -g powerstate [DRIVER]", the drivers' power states. The display driver is
// listed with its current state in the fourth column (1 while the display sleeps, 4 awake).

#include <cstdio>
#include <string>

#include "session_desktop.h"
#include "tools.h"

namespace vesperly::macsim {

int run_pmset(const Invocation& call) {
  if (call.args.size() < 2 || call.args[0] != "-g" || call.args[1] != "powerstate") {
    std::fputs("Usage: pmset -g powerstate [driver]\n", stderr);
    return 1;
  }
  auto desktop = load_session_desktop(call.home);
  if (!desktop.ok()) {
    std::fprintf(stderr, "vesperly-macsim: pmset: %s\n", desktop.error().c_str());
    return 1;
  }
  const bool display_only = call.args.size() > 2;
  if (display_only && call.args[2] != "IODisplay") return 0;
  std::string text = "DRIVER                      INDEX  MAX  CURRENT  DESCRIPTION\n";
  text += std::string("IODisplayWrangler           0      4    ") +
          (desktop->display_asleep ? "1        SLEEP" : "4        USABLE") + "\n";
  if (!display_only) text += "IOPMrootDomain              0      4    4        ON\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

}  // namespace vesperly::macsim
