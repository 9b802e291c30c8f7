// Reaching outside the program through macOS tools: the security and privacy panes of System
// Settings (through an `osascript` reveal, else `open` with the pane's address), the browser
// extension's store page, outside http(s) addresses, and the user's 24-hour clock preference.
// Each command has a check (run on the caller's thread, before any tool) and a blocking body.
// Thread-safety: stateless; the bodies block while their child processes run.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/app_handle.h"

namespace vesperly {

inline constexpr std::string_view kSecurityPaneAddress =
    "x-apple.systempreferences:com.apple.preference.security";
inline constexpr std::string_view kExtensionStorePage =
    "https://chromewebstore.google.com/detail/vesperly-beta/khblmpjmhmnkdnkcfokmoolplgmjbgip";

// What a permission target opens: an address and, for the privacy entries, the pane's anchor.
struct SettingsRequest {
  std::string address;
  std::optional<std::string> anchor;

  friend bool operator==(const SettingsRequest&, const SettingsRequest&) = default;
};

// The target trimmed and ASCII-lowered, looked up in the target table; otherwise
// "open_system_permission_settings: unsupported target '{}'" with the target as received, cut to
// 80 characters and escaped.
Result<SettingsRequest> settings_request_for_target(std::string_view target);

// The two-line AppleScript that reveals `anchor` in the security pane and activates it.
std::string reveal_anchor_script(std::string_view anchor);

// osascript's reveal when there is an anchor, else (or when it fails) `open ADDRESS`; then the
// permission cache of `app`'s runtime is emptied. Errors: "open_system_permission_settings: {}"
// when `open` cannot start, `open`'s trimmed standard error when it fails.
Result<bool> open_system_permission_settings_blocking(const AppHandle& app,
                                                      const SettingsRequest& request);

// The address trimmed of white space, when it begins with "https://" or "http://" in any case;
// otherwise "open_external_url: blocked disallowed URL scheme in '{}'" (cut to 80 characters,
// escaped).
Result<std::string> checked_external_url(std::string_view url);

// `open -- URL` (the checked, trimmed address). Errors: "open_external_url: {}" when `open`
// cannot start, its trimmed standard error when it fails.
Result<bool> open_external_url_blocking(const std::string& url);

enum class HourFormat { k24h, k12h, kUnknown };

// "24h", "12h", "unknown", and back (any other text is kUnknown).
std::string_view hour_format_text(HourFormat format);
HourFormat hour_format_from_text(std::string_view text);

// `defaults read NSGlobalDomain AppleICUForce24HourTime`: "1" is 24h, "0" 12h, anything else
// (the key unset included) unknown. Never fails.
HourFormat detect_hour_format_blocking();

}  // namespace vesperly
