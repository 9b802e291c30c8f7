#include "platform/tool_owner.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

namespace vesperly {
namespace {

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The owner named in a process's environment, if any.
std::optional<std::string> named_owner(const std::string& environ_text) {
  const std::string key = std::string(kToolOwnerVariable) + "=";
  size_t at = 0;
  while (at < environ_text.size()) {
    size_t end = environ_text.find('\0', at);
    if (end == std::string::npos) end = environ_text.size();
    std::string_view entry(environ_text.data() + at, end - at);
    if (entry.substr(0, key.size()) == key) return std::string(entry.substr(key.size()));
    at = end + 1;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> process_owner_name(pid_t pid) {
  auto stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return std::nullopt;
  // The command name may hold spaces and parentheses; the fields after it are plain numbers.
  const size_t close = stat->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::string_view rest(*stat);
  rest.remove_prefix(close + 1);
  // Field 3 (the state) is the first after the name; the start time is field 22.
  int field = 2;
  size_t at = 0;
  while (at < rest.size()) {
    while (at < rest.size() && rest[at] == ' ') ++at;
    size_t end = rest.find(' ', at);
    if (end == std::string_view::npos) end = rest.size();
    ++field;
    if (field == 22) return std::to_string(pid) + ":" + std::string(rest.substr(at, end - at));
    at = end;
  }
  return std::nullopt;
}

void mark_tool_owner() {
  if (auto name = process_owner_name(getpid())) setenv(kToolOwnerVariable, name->c_str(), 1);
}

size_t end_orphaned_tools() {
  size_t ended = 0;
  const pid_t self = getpid();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (pid == self) continue;
    // Another user's environment cannot be read, and is not ours to end.
    auto environ_text = read_file(entry.path() / "environ");
    if (!environ_text) continue;
    auto owner = named_owner(*environ_text);
    if (!owner) continue;
    const size_t colon = owner->find(':');
    if (colon == std::string::npos || colon == 0) continue;
    pid_t owner_pid = 0;
    try {
      owner_pid = static_cast<pid_t>(std::stol(owner->substr(0, colon)));
    } catch (...) {
      continue;
    }
    if (owner_pid <= 0 || process_owner_name(owner_pid) == *owner) continue;
    if (::kill(pid, SIGKILL) == 0) {
      ++ended;
      std::fprintf(stderr, "[tools] ended process %d left by an earlier run (%s)\n",
                   static_cast<int>(pid), owner->c_str());
    }
  }
  return ended;
}

}  // namespace vesperly
