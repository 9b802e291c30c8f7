#include "views/agent_status_sources.h"

#include <charconv>
#include <string>
#include <string_view>

#include "store/command_runner.h"

namespace vesperly {

std::optional<int64_t> idle_seconds_probe() {
  auto out = run_command_stdout("ioreg", {"-c", "IOHIDSystem"});
  if (!out) return std::nullopt;
  std::string_view text = *out;
  size_t key = text.find("\"HIDIdleTime\" = ");
  if (key == std::string_view::npos) return std::nullopt;
  std::string_view digits = text.substr(key + std::string_view("\"HIDIdleTime\" = ").size());
  int64_t nanoseconds = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), nanoseconds);
  if (ec != std::errc() || end == digits.data()) return std::nullopt;
  return nanoseconds / 1'000'000'000;
}

}  // namespace vesperly
