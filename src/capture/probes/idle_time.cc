#include "capture/probes/idle_time.h"

#include "base/utf8.h"
#include "capture/probes/probe_text.h"
#include "platform/command_runner.h"

namespace vesperly {
namespace {

constexpr std::string_view kIdleMarker = "\"HIDIdleTime\" = ";
constexpr int64_t kNanosPerSecond = 1'000'000'000;

}  // namespace

std::optional<int64_t> parse_idle_seconds(std::string_view ioreg_output) {
  for (std::string_view line : split_lines(ioreg_output)) {
    const size_t at = line.find(kIdleMarker);
    if (at == std::string_view::npos) continue;
    // Only the first matching line counts; a later one is never a fallback.
    auto nanos =
        parse_signed_decimal(trim_unicode_white_space(line.substr(at + kIdleMarker.size())));
    if (!nanos) return std::nullopt;
    return *nanos / kNanosPerSecond;
  }
  return std::nullopt;
}

std::optional<int64_t> read_idle_seconds() {
  auto out = run_command_stdout("ioreg", {"-c", "IOHIDSystem"});
  if (!out) return std::nullopt;
  return parse_idle_seconds(*out);
}

}  // namespace vesperly
