// The simulated tools and the table that main() dispatches on. A tool is one function that answers
// one invocation from the files in MACSIM_HOME, writing to stdout/stderr and returning the exit
// status. To add a tool: declare its run function here, add its row in tools.cc.
// Thread-safety: the program is single-threaded; concurrent calls are separate processes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesperly::macsim {

struct Invocation {
  std::string tool;               // basename of argv[0]
  std::vector<std::string> args;  // argv[1..]
  // Standard input to its end, read only for tools whose row says they consume it.
  std::optional<std::string> input;
  std::filesystem::path home;  // MACSIM_HOME
};

struct Tool {
  std::string_view name;
  int (*run)(const Invocation&);
  // Whether this call consumes standard input (it is then read before the call is logged, so
  // the log and the fault switches see it). Null: never.
  bool (*reads_input)(const std::vector<std::string>& args) = nullptr;
  // Replaces secret values in a copy of the call before it goes to the call log. Null: nothing
  // secret.
  void (*mask_secrets)(std::vector<std::string>& args, std::optional<std::string>& input) = nullptr;
};

// The row for `name`, or null when that tool is not simulated.
const Tool* find_tool(std::string_view name);

// security: generic passwords in MACSIM_HOME/keychain.json (security.cc).
int run_security(const Invocation& call);
bool security_reads_input(const std::vector<std::string>& args);
void mask_security_secrets(std::vector<std::string>& args, std::optional<std::string>& input);

// The capture side's tools, answered from MACSIM_HOME/desktop.json (session_desktop.h).
int run_ioreg(const Invocation& call);
int run_pmset(const Invocation& call);
int run_ps(const Invocation& call);
int run_pgrep(const Invocation& call);
int run_lsof(const Invocation& call);

// osascript: the accessibility scripts (accessibility_desktop.h), then the capture side's
// scripts (osascript_capture.h), both from MACSIM_HOME/desktop.json (osascript.cc).
int run_osascript(const Invocation& call);

// launchctl print, bootstrap and bootout, and id -u, from the "uid" and "launchAgents" of
// desktop.json (launchd.cc).
int run_launchctl(const Invocation& call);
int run_id(const Invocation& call);

// plutil -extract, from an XML property list (plutil.cc, plist_reader.h).
int run_plutil(const Invocation& call);
// sips -s format png: writes a real PNG (sips.cc).
int run_sips(const Invocation& call);
// open: URLs, files and applications, from desktop.json's "applications"; recorded in
// MACSIM_HOME/opened.log (open.cc).
int run_open(const Invocation& call);
// defaults read, from desktop.json's "defaults" (defaults.cc).
int run_defaults(const Invocation& call);

}  // namespace vesperly::macsim
