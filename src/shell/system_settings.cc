#include "shell/system_settings.h"

#include <fmt/format.h>

#include <array>

#include "shell/log_quote.h"
#include "platform/command_runner.h"
#include "store/permission_cache.h"
#include "base/utf8.h"

namespace vesperly {
namespace {

struct PermissionTarget {
  std::string_view name;
  std::string_view anchor;  // empty: the pane itself
  bool store_page = false;
};

constexpr std::array<PermissionTarget, 10> kPermissionTargets = {{
    {"setup", ""},
    {"privacy", ""},
    {"idle_detection", ""},
    {"accessibility", "Privacy_Accessibility"},
    {"native_input", "Privacy_ListenEvent"},
    {"input_monitoring", "Privacy_ListenEvent"},
    {"browser_context", "Privacy_Automation"},
    {"browser_automation", "Privacy_Automation"},
    {"extension", "", true},
    {"browser_extension", "", true},
}};

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// `open` with `args`; the tool's trimmed standard error when it fails, `prefix` + the reason
// when it cannot start.
Status run_open(const std::vector<std::string>& args, std::string_view prefix) {
  auto out = run_command("open", args);
  if (!out.ok()) return Error{std::string(prefix) + out.error()};
  if (!out->succeeded()) {
    return Error{std::string(trim_unicode_white_space(utf8_sanitize(out->stderr_text)))};
  }
  return Ok();
}

}  // namespace

Result<SettingsRequest> settings_request_for_target(std::string_view target) {
  const std::string wanted = ascii_lower(trim_unicode_white_space(target));
  for (const PermissionTarget& entry : kPermissionTargets) {
    if (entry.name != wanted) continue;
    if (entry.store_page) return SettingsRequest{std::string(kExtensionStorePage), std::nullopt};
    if (entry.anchor.empty()) {
      return SettingsRequest{std::string(kSecurityPaneAddress), std::nullopt};
    }
    return SettingsRequest{fmt::format("{}?{}", kSecurityPaneAddress, entry.anchor),
                           std::string(entry.anchor)};
  }
  return Error{fmt::format("open_system_permission_settings: unsupported target '{}'",
                           quote_for_log(target))};
}

std::string reveal_anchor_script(std::string_view anchor) {
  return fmt::format(
      "tell application \"System Settings\" to reveal anchor \"{}\" of pane id "
      "\"com.apple.preference.security\"\n"
      "tell application \"System Settings\" to activate",
      anchor);
}

Result<bool> open_system_permission_settings_blocking(const AppHandle& app,
                                                      const SettingsRequest& request) {
  bool revealed = false;
  if (request.anchor) {
    auto out = run_command("osascript", {"-e", reveal_anchor_script(*request.anchor)});
    revealed = out.ok() && out->succeeded();
  }
  if (!revealed) {
    VSP_RETURN_IF_ERROR(run_open({request.address}, "open_system_permission_settings: "));
  }
  invalidate_permission_cache(app);
  return true;
}

Result<std::string> checked_external_url(std::string_view url) {
  const std::string_view trimmed = trim_unicode_white_space(url);
  const std::string lowered = ascii_lower(trimmed);
  if (!starts_with(lowered, "https://") && !starts_with(lowered, "http://")) {
    return Error{fmt::format("open_external_url: blocked disallowed URL scheme in '{}'",
                             quote_for_log(url))};
  }
  return std::string(trimmed);
}

Result<bool> open_external_url_blocking(const std::string& url) {
  // The end-of-options marker keeps any address from reading as an option of the tool.
  VSP_RETURN_IF_ERROR(run_open({"--", url}, "open_external_url: "));
  return true;
}

std::string_view hour_format_text(HourFormat format) {
  switch (format) {
    case HourFormat::k24h:
      return "24h";
    case HourFormat::k12h:
      return "12h";
    case HourFormat::kUnknown:
      break;
  }
  return "unknown";
}

HourFormat hour_format_from_text(std::string_view text) {
  if (text == "24h") return HourFormat::k24h;
  if (text == "12h") return HourFormat::k12h;
  return HourFormat::kUnknown;
}

HourFormat detect_hour_format_blocking() {
  auto out = run_command_stdout("defaults", {"read", "NSGlobalDomain", "AppleICUForce24HourTime"});
  if (!out) return HourFormat::kUnknown;
  std::string_view value = trim_unicode_white_space(*out);
  if (value == "1") return HourFormat::k24h;
  if (value == "0") return HourFormat::k12h;
  return HourFormat::kUnknown;
}

}  // namespace vesperly
