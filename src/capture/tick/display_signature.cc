#include "capture/tick/display_signature.h"

#include <fmt/format.h>

#include "base/stable_hash.h"
#include "capture/core/capture_environment.h"

namespace vesperly {
namespace {

std::string monitor_text(const MonitorInfo& monitor) {
  if (monitor.name && !monitor.name->empty()) return "native:" + *monitor.name;
  return fmt::format("geom:{}x{}@{},{}", monitor.width, monitor.height, monitor.x, monitor.y);
}

}  // namespace

std::string display_layout_signature(const std::optional<std::vector<MonitorInfo>>& monitors) {
  if (!monitors) return "unknown";
  // The count first and a terminator after each text, so no two different lists of texts can
  // feed the hash the same bytes.
  std::string message;
  uint64_t count = monitors->size();
  for (int i = 0; i < 8; ++i) message.push_back(static_cast<char>((count >> (8 * i)) & 0xFF));
  for (const MonitorInfo& monitor : *monitors) {
    message += monitor_text(monitor);
    message.push_back(static_cast<char>(0xFF));
  }
  return fmt::format("{:016x}", siphash13(message, 0, 0));
}

std::string display_layout_signature(const AppHandle& app) {
  auto monitors = capture_environment(app)->monitors;
  if (!monitors) return "unknown";
  return display_layout_signature(monitors->list_monitors());
}

}  // namespace vesperly
