#include "store/setting_keys.h"

#include <array>

namespace vesperly {
namespace {

constexpr std::array<SettingKeyInfo, 12> kSettingKeys = {{
    {SettingKey::kDeviceId, "deviceId", "device_local", true},
    {SettingKey::kTrackingEnabled, "trackingEnabled", "true", true},
    {SettingKey::kPrivateMode, "privateMode", "false", true},
    {SettingKey::kCaptureLevel, "captureLevel", "deep_context", true},
    {SettingKey::kExcludedApps, "excludedApps", "[]", true},
    {SettingKey::kExcludedDomains, "excludedDomains", "[]", true},
    {SettingKey::kPlan, "plan", "free", false},
    {SettingKey::kLastProcessEndedCleanly, "lastProcessEndedCleanly", "true", true},
    {SettingKey::kLastProcessStartedAtMs, "lastProcessStartedAtMs", std::nullopt, false},
    {SettingKey::kLastLaunchAgentRestartAtMs, "lastLaunchAgentRestartAtMs", std::nullopt, false},
    {SettingKey::kLastCaptureTickAtMs, "lastCaptureTickAtMs", std::nullopt, false},
    {SettingKey::kLastRecoveryReason, "lastRecoveryReason", "none", true},
}};

}  // namespace

std::span<const SettingKeyInfo> setting_keys() { return kSettingKeys; }

std::string_view setting_key_text(SettingKey key) {
  for (const auto& info : kSettingKeys) {
    if (info.key == key) return info.text;
  }
  return {};
}

std::optional<SettingKey> parse_setting_key(std::string_view text) {
  for (const auto& info : kSettingKeys) {
    if (info.text == text) return info.key;
  }
  return std::nullopt;
}

std::optional<std::string_view> setting_fallback(SettingKey key) {
  for (const auto& info : kSettingKeys) {
    if (info.key == key) return info.fallback;
  }
  return std::nullopt;
}

}  // namespace vesperly
