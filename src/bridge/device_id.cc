#include "bridge/device_id.h"

#include "platform/command_runner.h"
#include "base/utf8.h"

namespace vesperly {

std::string parse_device_id(std::string_view ioreg_output) {
  std::string text = utf8_sanitize(ioreg_output);
  std::string_view rest = text;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find("IOPlatformUUID") == std::string_view::npos) continue;
    size_t open = line.find('"');
    size_t close = line.rfind('"');
    if (open == std::string_view::npos || close == open) continue;
    return std::string(line.substr(open + 1, close - open - 1));
  }
  return "unknown";
}

std::string device_id(const AppHandle& app) {
  DeviceIdentity& identity = *app.managed<DeviceIdentity>();
  std::call_once(identity.once, [&identity] {
    Result<CommandOutput> ran = run_command("ioreg", {"-rd1", "-c", "IOPlatformExpertDevice"});
    identity.id = ran.ok() ? parse_device_id(ran->stdout_text) : "unknown";
  });
  return identity.id;
}

}  // namespace vesperly
