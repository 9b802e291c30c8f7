#include "capture/probes/process_probes.h"

#include <string>
#include <vector>

#include "base/utf8.h"
#include "capture/probes/applescript_text.h"
#include "capture/probes/probe_text.h"
#include "context/text_fold.h"
#include "platform/command_runner.h"

namespace vesperly {

bool is_process_running(std::string_view name) {
  const std::string script =
      "tell application \"System Events\" to (name of processes) contains \"" +
      applescript_string_contents(name) + "\"";
  auto out = run_command_stdout("osascript", {"-e", script});
  return out && equals_ignore_ascii_case(trim_unicode_white_space(*out), "true");
}

std::optional<std::string> process_cwd(int64_t pid) {
  auto out = run_command_stdout("lsof", {"-a", "-d", "cwd", "-p", std::to_string(pid), "-Fn"});
  if (!out) return std::nullopt;
  return parse_lsof_cwd(*out);
}

std::optional<std::string> parse_lsof_cwd(std::string_view lsof_output) {
  for (std::string_view line : split_lines(lsof_output)) {
    if (line.empty() || line.front() != 'n') continue;
    std::string dir = std::string(trim_unicode_white_space(line.substr(1)));
    if (dir.empty()) return std::nullopt;
    return dir;
  }
  return std::nullopt;
}

std::string strip_helper_suffix(std::string_view name) {
  std::string text = std::string(trim_unicode_white_space(name));
  for (std::string_view suffix :
       {" Helper (Renderer)", " Helper (GPU)", " Helper (Plugin)", " Helper"}) {
    for (size_t at = text.find(suffix); at != std::string::npos; at = text.find(suffix, at)) {
      text.erase(at, suffix.size());
    }
  }
  return std::string(trim_unicode_white_space(text));
}

}  // namespace vesperly
