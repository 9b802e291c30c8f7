// lsof: only the working-directory query "lsof -a -d cwd -p PID -Fn", answered in lsof's field
// form ("p{pid}", "fcwd", "n{path}"). Control characters in the path are escaped as lsof does,
// so a path can never start a field line of its own. No such process: nothing, exit 1.

#include <cstdio>
#include <string>

#include "session_desktop.h"
#include "tools.h"

namespace vesperly::macsim {
namespace {

std::string escaped(const std::string& path) {
  std::string out;
  for (char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02x", byte);
          out += hex;
        } else {
          out.push_back(c);
        }
    }
  }
  return out;
}

}  // namespace

int run_lsof(const Invocation& call) {
  const auto& args = call.args;
  if (args.size() != 6 || args[0] != "-a" || args[1] != "-d" || args[2] != "cwd" ||
      args[3] != "-p" || args[5] != "-Fn") {
    std::fputs("lsof: unsupported arguments; only -a -d cwd -p PID -Fn\n", stderr);
    return 1;
  }
  auto desktop = load_session_desktop(call.home);
  if (!desktop.ok()) {
    std::fprintf(stderr, "vesperly-macsim: lsof: %s\n", desktop.error().c_str());
    return 1;
  }
  for (const SimProcess& p : desktop->processes) {
    if (std::to_string(p.pid) != args[4] || !p.cwd) continue;
    std::string text = "p" + std::to_string(p.pid) + "\nfcwd\nn" + escaped(*p.cwd) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  return 1;
}

}  // namespace vesperly::macsim
