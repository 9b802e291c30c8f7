#include "capture/probes/device_activity.h"

#include <vector>

#include "base/utf8.h"
#include "capture/probes/frontmost_app.h"
#include "capture/probes/probe_text.h"
#include "context/text_fold.h"
#include "platform/command_runner.h"

namespace vesperly {
namespace {

constexpr std::string_view kCacheStep = "device activity cache";

bool lid_reported_closed() {
  auto out = run_command_stdout("ioreg", {"-r", "-k", "AppleClamshellState", "-d", "4"});
  if (!out) return false;
  return lid_closed_from_ioreg(*out);
}

// Nothing when the wrangler does not answer.
std::optional<bool> display_asleep_by_wrangler() {
  auto out = run_command_stdout("ioreg", {"-r", "-c", "IODisplayWrangler", "-d", "1"});
  if (!out) return std::nullopt;
  return display_asleep_from_wrangler(*out);
}

std::optional<bool> display_asleep_by_backlight() {
  auto out = run_command_stdout("ioreg", {"-r", "-c", "AppleBacklightDisplay", "-d", "1"});
  if (!out) return std::nullopt;
  return display_asleep_from_backlight(*out);
}

std::optional<bool> display_asleep_by_pmset() {
  auto out = run_command_stdout("pmset", {"-g", "powerstate", "IODisplay"});
  if (!out) return std::nullopt;
  return display_asleep_from_pmset(*out);
}

}  // namespace

bool lid_closed_from_ioreg(std::string_view ioreg_output) {
  for (std::string_view line : split_lines(ioreg_output)) {
    if (line.find("\"AppleClamshellState\"") != std::string_view::npos) {
      return line.find("Yes") != std::string_view::npos;
    }
  }
  return false;
}

std::optional<bool> display_asleep_from_wrangler(std::string_view ioreg_output) {
  for (std::string_view line : split_lines(ioreg_output)) {
    if (line.find("\"CurrentPowerState\"") == std::string_view::npos) continue;
    std::vector<std::string_view> pieces = split_at_any(line, "=");
    if (pieces.size() < 2) return std::nullopt;
    auto state = parse_signed_decimal(trim_unicode_white_space(pieces[1]));
    if (!state) return std::nullopt;
    return *state <= 0;
  }
  return std::nullopt;
}

bool display_asleep_from_backlight(std::string_view ioreg_output) {
  return ascii_lower(ioreg_output).find("\"dsyp\"") != std::string::npos;
}

std::optional<bool> display_asleep_from_pmset(std::string_view pmset_output) {
  std::vector<std::string_view> lines = split_lines(pmset_output);
  bool parsed_any = false;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string_view> fields = split_whitespace(lines[i]);
    if (fields.size() < 4) continue;
    auto state = parse_signed_decimal(fields[3]);
    if (!state) continue;
    if (*state <= 1) return true;
    parsed_any = true;
  }
  if (parsed_any) return false;
  return std::nullopt;
}

namespace {

bool display_asleep() {
  if (auto asleep = display_asleep_by_wrangler()) return *asleep;
  if (auto asleep = display_asleep_by_backlight()) return *asleep;
  if (auto asleep = display_asleep_by_pmset()) return *asleep;
  // No source answered: a machine with an application in front is taken to be in use.
  return !frontmost_app().has_value();
}

bool screen_locked() {
  auto out = run_command_stdout("osascript", {"-e", std::string(screen_lock_script())});
  return out && *out == "1";
}

}  // namespace

std::string_view screen_lock_script() {
  return "use framework \"ApplicationServices\"\n"
         "set d to current application's CGSessionCopyCurrentDictionary() as record\n"
         "try\n"
         "    return CGSSessionScreenIsLocked of d as integer\n"
         "on error\n"
         "    return 0\n"
         "end try";
}

DeviceActivity probe_device_activity() {
  DeviceActivity activity;
  activity.lid_closed = lid_reported_closed();
  activity.display_asleep = display_asleep();
  // With the lid shut and a display still awake, an external display is in use; only a
  // machine without any application in front is really closed.
  if (activity.lid_closed && !activity.display_asleep) {
    activity.lid_closed = !frontmost_app().has_value();
  }
  if (!activity.display_asleep) activity.screen_locked = screen_locked();
  return activity;
}

std::optional<FlushReason> device_inactive_reason(const DeviceActivity& activity) {
  if (activity.lid_closed) return FlushReason::kLidClosed;
  if (activity.display_asleep) return FlushReason::kDisplaySleep;
  if (activity.screen_locked) return FlushReason::kScreenLocked;
  return std::nullopt;
}

std::optional<DeviceActivity> DeviceActivityCache::current(const Clock& clock) {
  auto entry = entry_.lock(kCacheStep);
  if (!entry.ok()) return std::nullopt;
  std::optional<Entry>& cached = **entry;
  if (!cached || clock.now_ms() - cached->checked_at_ms >= kDeviceCacheMaxAgeMs) {
    DeviceActivity fresh = probe_();
    cached = Entry{clock.now_ms(), fresh};
  }
  return cached->activity;
}

void DeviceActivityCache::invalidate() {
  auto entry = entry_.lock(kCacheStep);
  if (entry.ok()) entry->get()->reset();
}

}  // namespace vesperly
