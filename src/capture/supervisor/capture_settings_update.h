// The capture-settings update: writes the settings the interface (or the tray's tracking toggle)
// changed in one transaction, makes the rest of the program see them at once, and starts or stops
// the capture supervisor to match, closing the open segment when capture is being switched off.
// The reply record (the agent bootstrap) is built by the layer above.
// Thread-safety: from any thread (a blocking-pool worker). Holds db_write_lock only for the
// writes and the cache reset, and releases it before the supervisor is reconciled.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "capture/supervisor/supervisor_state.h"
#include "platform/app_handle.h"
#include "store/write_rows.h"

namespace vesperly {

inline constexpr size_t kMaxExcludedApps = 64;

// Every member optional; an absent one leaves its setting unchanged.
struct CaptureSettingsInput {
  std::optional<bool> tracking_enabled;
  std::optional<bool> private_mode;
  std::optional<std::string> capture_level;
  std::optional<std::vector<std::string>> excluded_apps;
  std::optional<std::vector<std::string>> excluded_domains;
  std::optional<std::string> plan;
};

// kPrivateMode when private mode is switched on, else kTrackingDisabled when tracking is switched
// off, else nothing: the reason the open segment is closed for.
std::optional<FlushReason> settings_flush_reason(const CaptureSettingsInput& input);

// Entries trimmed of Unicode white space, empty ones dropped, the first 64 of the rest.
std::vector<std::string> normalize_excluded_apps(const std::vector<std::string>& entries);

// Writes the given members in the order trackingEnabled, privateMode, captureLevel (canonical
// name), excludedApps, excludedDomains (both normalised, as JSON arrays), plan, all or none; marks
// the boot snapshot dirty, empties the settings cache and reconciles the supervisor. Errors: the
// lock's text, "update_capture_settings begin: {}", a write's own text,
// "update_capture_settings {key}: {}" for a list that cannot be written as JSON,
// "update_capture_settings commit: {}", then the reconcile's.
Result<CaptureSupervisorStatus> apply_capture_settings(const AppHandle& app,
                                                       const CaptureSettingsInput& input);

}  // namespace vesperly
