// The keys of local_settings the program reads and writes, each with its stored text and the
// value a reader falls back to when no row holds it. The keys seeded at first start are stored
// with that value. Thread-safety: constant data and pure functions; any thread.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace vesperly {

enum class SettingKey {
  kDeviceId,
  kTrackingEnabled,
  kPrivateMode,
  kCaptureLevel,
  kExcludedApps,
  kExcludedDomains,
  kPlan,
  kLastProcessEndedCleanly,
  kLastProcessStartedAtMs,
  kLastLaunchAgentRestartAtMs,
  kLastCaptureTickAtMs,
  kLastRecoveryReason,
};

struct SettingKeyInfo {
  SettingKey key;
  std::string_view text;
  // None for the times, which are absent until first recorded.
  std::optional<std::string_view> fallback;
  // Written with `fallback` when the store is first set up (the device id with a new one).
  bool seeded;
};

// Every key, in declaration order.
std::span<const SettingKeyInfo> setting_keys();

std::string_view setting_key_text(SettingKey key);
std::optional<SettingKey> parse_setting_key(std::string_view text);
std::optional<std::string_view> setting_fallback(SettingKey key);

}  // namespace vesperly
