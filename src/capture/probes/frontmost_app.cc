#include "capture/probes/frontmost_app.h"

#include <vector>

#include "base/utf8.h"
#include "capture/probes/applescript_text.h"
#include "capture/probes/probe_text.h"
#include "context/app_family.h"
#include "platform/command_runner.h"

namespace vesperly {

std::string frontmost_app_script() {
  // Texts from the application pass through clean_field, so a line break inside a name cannot
  // shift the process id onto another line.
  return std::string(kCleanFieldHandler) +
         "\ntell application \"System Events\" to tell first application process whose "
         "frontmost is true to return my clean_field(name as text) & linefeed & (unix id as "
         "text) & linefeed & my clean_field(bundle identifier as text)";
}

std::optional<FrontmostAppInfo> query_frontmost_app() {
  auto out = run_command_stdout("osascript", {"-e", frontmost_app_script()});
  if (!out) return std::nullopt;
  std::vector<std::string_view> lines = split_lines(*out);
  FrontmostAppInfo info;
  info.process_name =
      lines.empty() ? std::string() : std::string(trim_unicode_white_space(lines[0]));
  auto pid = lines.size() > 1 ? parse_positive_pid(lines[1]) : std::nullopt;
  if (info.process_name.empty() || !pid) return std::nullopt;
  info.pid = *pid;
  if (lines.size() > 2) {
    std::string bundle_id = std::string(trim_unicode_white_space(lines[2]));
    if (!bundle_id.empty()) info.bundle_id = std::move(bundle_id);
  }
  info.executable_path = run_command_stdout("ps", {"-p", std::to_string(info.pid), "-o", "comm="});
  auto view = [](const std::optional<std::string>& text) {
    return text ? std::optional<std::string_view>(*text) : std::nullopt;
  };
  info.name = detect_app_family(info.process_name, view(info.bundle_id), view(info.executable_path),
                                info.process_name)
                  .name;
  if (info.executable_path) {
    if (auto bundle = enclosing_app_bundle(*info.executable_path)) {
      info.bundle_path = bundle->string();
    }
  }
  return info;
}

std::optional<std::string> frontmost_app() {
  auto info = query_frontmost_app();
  if (!info) return std::nullopt;
  return std::move(info->name);
}

}  // namespace vesperly
