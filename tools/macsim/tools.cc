#include "tools.h"

#include <array>

namespace vesperly::macsim {
namespace {

constexpr std::array kTools = {
    Tool{"security", run_security, security_reads_input, mask_security_secrets},
    Tool{"ioreg", run_ioreg}, Tool{"pmset", run_pmset}, Tool{"ps", run_ps},
    Tool{"pgrep", run_pgrep}, Tool{"lsof", run_lsof}, Tool{"osascript", run_osascript},
    Tool{"launchctl", run_launchctl}, Tool{"id", run_id}, Tool{"plutil", run_plutil},
    Tool{"sips", run_sips}, Tool{"open", run_open}, Tool{"defaults", run_defaults},
};

}  // namespace

const Tool* find_tool(std::string_view name) {
  for (const Tool& tool : kTools) {
    if (tool.name == name) return &tool;
  }
  return nullptr;
}

}  // namespace vesperly::macsim
