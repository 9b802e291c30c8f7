#include "store/block_row.h"

#include <array>
#include <utility>

namespace vesperly {
namespace {

constexpr std::array<std::pair<FlushReason, std::string_view>, 13> kFlushReasons = {{
    {FlushReason::kContextSwitch, "context_switch"},
    {FlushReason::kIdleAway, "idle_away"},
    {FlushReason::kDeepIdle, "deep_idle"},
    {FlushReason::kSleepBreak, "sleep_break"},
    {FlushReason::kStaleRecovery, "stale_recovery"},
    {FlushReason::kLidClosed, "lid_closed"},
    {FlushReason::kDisplaySleep, "display_sleep"},
    {FlushReason::kScreenLocked, "screen_locked"},
    {FlushReason::kExcludedContext, "excluded_context"},
    {FlushReason::kPhantomAlternation, "phantom_alternation"},
    {FlushReason::kAppExit, "app_exit"},
    {FlushReason::kPrivateMode, "private_mode"},
    {FlushReason::kTrackingDisabled, "tracking_disabled"},
}};

constexpr std::array<std::pair<GapType, std::string_view>, 6> kGapTypes = {{
    {GapType::kDeviceSleep, "device_sleep"},
    {GapType::kStaleRecovery, "stale_recovery"},
    {GapType::kLidClosed, "lid_closed"},
    {GapType::kDisplaySleep, "display_sleep"},
    {GapType::kScreenLocked, "screen_locked"},
    {GapType::kIdleLong, "idle_long"},
}};

template <typename Enum, size_t N>
std::string_view text_of(const std::array<std::pair<Enum, std::string_view>, N>& table,
                         Enum value) {
  for (const auto& [entry, text] : table) {
    if (entry == value) return text;
  }
  return {};
}

template <typename Enum, size_t N>
std::optional<Enum> value_of(const std::array<std::pair<Enum, std::string_view>, N>& table,
                             std::string_view text) {
  for (const auto& [entry, name] : table) {
    if (name == text) return entry;
  }
  return std::nullopt;
}

}  // namespace

std::string_view flush_reason_text(FlushReason reason) { return text_of(kFlushReasons, reason); }

std::optional<FlushReason> parse_flush_reason(std::string_view text) {
  return value_of(kFlushReasons, text);
}

EndedBy EndedBy::from_text(std::string_view text) {
  if (auto reason = parse_flush_reason(text)) return EndedBy(*reason);
  return EndedBy(std::string(text));
}

std::string_view EndedBy::text() const {
  if (const auto* reason = std::get_if<FlushReason>(&value_)) return flush_reason_text(*reason);
  return std::get<std::string>(value_);
}

std::optional<FlushReason> EndedBy::reason() const {
  if (const auto* reason = std::get_if<FlushReason>(&value_)) return *reason;
  return std::nullopt;
}

std::string_view gap_type_text(GapType type) { return text_of(kGapTypes, type); }

std::optional<GapType> parse_gap_type(std::string_view text) { return value_of(kGapTypes, text); }

}  // namespace vesperly
