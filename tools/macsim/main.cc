// vesperly-macsim: stands in for the macOS command-line tools. Reached through links named after
// the tools, so the name it was started under picks the tool. Every call is logged, may be
// answered by a fault switch, and is otherwise answered by the tool from MACSIM_HOME.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "call_log.h"
#include "faults.h"
#include "state.h"
#include "tools.h"

namespace {

std::string read_standard_input() {
  std::string text;
  char buffer[8192];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) text.append(buffer, n);
  return text;
}

int fail(const std::string& error) {
  std::fprintf(stderr, "vesperly-macsim: %s\n", error.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vesperly::macsim;
  Invocation call;
  call.tool = std::filesystem::path(argc > 0 ? argv[0] : "vesperly-macsim").filename().string();
  call.args.assign(argv + (argc > 0 ? 1 : 0), argv + argc);

  auto home = locate_macsim_home();
  if (!home.ok()) return fail(home.error());
  call.home = *home;

  const Tool* tool = find_tool(call.tool);
  if (tool != nullptr && tool->reads_input != nullptr && tool->reads_input(call.args)) {
    call.input = read_standard_input();
  }
  if (auto logged = log_call(call, tool); !logged.ok()) return fail(logged.error());

  // Faults apply to tools that are not simulated yet too, so a caller can be tested first.
  auto fault = take_fault(call);
  if (!fault.ok()) return fail(fault.error());
  if (*fault) return answer_with_fault(**fault);

  if (tool == nullptr) return fail(call.tool + ": not simulated");
  return tool->run(call);
}
