#include "capture/supervisor/capture_settings_update.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "capture/core/capture_settings.h"
#include "capture/core/exclusions.h"
#include "capture/supervisor/supervisor_control.h"
#include "metadata/vocabulary.h"
#include "store/boot_snapshot_cache.h"
#include "store/database.h"
#include "store/settings.h"
#include "store/write_transaction.h"

namespace vesperly {
namespace {

constexpr std::string_view kStep = "update_capture_settings";

std::string bool_text(bool value) { return value ? "true" : "false"; }

// A compact JSON array. An entry that is not valid UTF-8 fails instead of being altered or
// dropped: an exclusion list written differently from what the user gave would quietly let
// private activity through.
Result<std::string> list_text(std::string_view key, const std::vector<std::string>& entries) {
  try {
    return nlohmann::json(entries).dump();
  } catch (const nlohmann::json::exception& e) {
    return Error{fmt::format("{} {}: {}", kStep, key, e.what())};
  }
}

Status write_settings(Connection& db, const CaptureSettingsInput& input) {
  if (input.tracking_enabled) {
    VSP_RETURN_IF_ERROR(
        set_setting_value(db, SettingKey::kTrackingEnabled, bool_text(*input.tracking_enabled)));
  }
  if (input.private_mode) {
    VSP_RETURN_IF_ERROR(set_setting_value(db, SettingKey::kPrivateMode, bool_text(*input.private_mode)));
  }
  if (input.capture_level) {
    VSP_RETURN_IF_ERROR(set_setting_value(db, SettingKey::kCaptureLevel,
                                          std::string(capture_level_name(*input.capture_level))));
  }
  if (input.excluded_apps) {
    VSP_ASSIGN_OR_RETURN(std::string apps,
                         list_text("excludedApps", normalize_excluded_apps(*input.excluded_apps)));
    VSP_RETURN_IF_ERROR(set_setting_value(db, SettingKey::kExcludedApps, std::move(apps)));
  }
  if (input.excluded_domains) {
    VSP_ASSIGN_OR_RETURN(
        std::string domains,
        list_text("excludedDomains", normalize_excluded_domains(*input.excluded_domains)));
    VSP_RETURN_IF_ERROR(set_setting_value(db, SettingKey::kExcludedDomains, std::move(domains)));
  }
  if (input.plan) VSP_RETURN_IF_ERROR(set_setting_value(db, SettingKey::kPlan, *input.plan));
  return Ok();
}

}  // namespace

std::optional<FlushReason> settings_flush_reason(const CaptureSettingsInput& input) {
  if (input.private_mode == true) return FlushReason::kPrivateMode;
  if (input.tracking_enabled == false) return FlushReason::kTrackingDisabled;
  return std::nullopt;
}

std::vector<std::string> normalize_excluded_apps(const std::vector<std::string>& entries) {
  std::vector<std::string> apps;
  for (const std::string& entry : entries) {
    if (apps.size() == kMaxExcludedApps) break;
    std::string_view trimmed = trim_unicode_white_space(entry);
    if (!trimmed.empty()) apps.emplace_back(trimmed);
  }
  return apps;
}

Result<CaptureSupervisorStatus> apply_capture_settings(const AppHandle& app,
                                                       const CaptureSettingsInput& input) {
  const std::optional<FlushReason> flush_reason = settings_flush_reason(input);
  VSP_RETURN_IF_ERROR(with_db_writer(app, [&](Connection& db) -> Status {
    // One transaction: a failure part way must not leave, say, tracking switched on while the
    // exclusions that were meant to come with it are missing.
    VSP_ASSIGN_OR_RETURN(WriteTransaction tx, WriteTransaction::begin(db, kStep));
    VSP_RETURN_IF_ERROR(write_settings(db, input));
    VSP_RETURN_IF_ERROR(tx.commit());
    mark_boot_snapshot_dirty(app);
    clear_capture_settings_cache(app);
    return Ok();
  }));
  return reconcile_capture_supervisor(app, flush_reason);
}

}  // namespace vesperly
