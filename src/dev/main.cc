// vesperly-dev: a developer console over the libraries, run against whatever HOME and MACSIM_HOME
// the caller sets (scripts/run.sh points both at a demo home under the build folder).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dev/commands.h"
#include "platform/tool_owner.h"

namespace {

struct Subcommand {
  const char* name;
  const char* usage;
  int (*run)(const vesperly::dev::Args&);
};

constexpr Subcommand kSubcommands[] = {
    {"sql", "sql \"SELECT ...\"   rows of a query on the read-only connection, as JSON lines",
     vesperly::dev::sql_command},
    {"settings", "settings            the settings table and the capture-settings cache, as JSON",
     vesperly::dev::settings_command},
    {"resolve",
     "resolve SNAPSHOT.json [--source-type T] [--metadata M.json]   the metadata one resolution writes",
     vesperly::dev::resolve_command},
    {"capture",
     "capture (--ticks N | --seconds S) [--scenario NAME]   run capture, print the stored blocks",
     vesperly::dev::capture_command},
    {"invoke",
     "invoke NAME [JSON] [--window LABEL]   run one interface command, print its reply or error",
     vesperly::dev::invoke_command},
    {"ui", "ui [--assets DIR] [--port N] [--no-runtime]   serve the web interface on 127.0.0.1",
     vesperly::dev::ui_command},
    {"bridge", "bridge [--port N] [--seconds S]   serve the loopback bridge until interrupted",
     vesperly::dev::bridge_command},
    {"manifest", "manifest [--host PATH]   the native messaging manifest document",
     vesperly::dev::manifest_command},
    {"scenario", "scenario NAME|FILE   start a simulator scenario now (for the desktop program)",
     vesperly::dev::scenario_command},
};

void print_usage(std::FILE* to) {
  std::fprintf(to, "usage: vesperly-dev COMMAND [ARGS...]\n\ncommands:\n");
  for (const auto& sub : kSubcommands) std::fprintf(to, "  %s\n", sub.usage);
}

int usage() {
  print_usage(stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread reads the environment: the tools this run starts carry its name.
  vesperly::mark_tool_owner();
  if (argc < 2) return usage();
  for (const char* ask : {"--help", "-h", "help"}) {
    if (std::strcmp(argv[1], ask) == 0) {
      print_usage(stdout);
      return 0;
    }
  }
  for (const auto& sub : kSubcommands) {
    if (std::strcmp(argv[1], sub.name) == 0) {
      return sub.run(vesperly::dev::Args(argv + 2, argv + argc));
    }
  }
  std::fprintf(stderr, "vesperly-dev: unknown command '%s'\n", argv[1]);
  return usage();
}
