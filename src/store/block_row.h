// The finished rows the write path carries as values: the activity block (filled by capture,
// stored by the writer, read back by every listing) and the device gap, with the reasons a block
// ends and the kinds of gap as enumerations and one function each way to their stored text.
// Thread-safety: plain values and pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vesperly {

// The reasons the system itself closes a segment for.
enum class FlushReason {
  kContextSwitch,
  kIdleAway,
  kDeepIdle,
  kSleepBreak,
  kStaleRecovery,
  kLidClosed,
  kDisplaySleep,
  kScreenLocked,
  kExcludedContext,
  kPhantomAlternation,
  kAppExit,
  kPrivateMode,
  kTrackingDisabled,
};

// "context_switch", "idle_away", "deep_idle", "sleep_break", "stale_recovery", "lid_closed",
// "display_sleep", "screen_locked", "excluded_context", "phantom_alternation", "app_exit",
// "private_mode", "tracking_disabled".
std::string_view flush_reason_text(FlushReason reason);
std::optional<FlushReason> parse_flush_reason(std::string_view text);

// Why a block ended, as its `ended_by` column and its metadata's "flushReason" hold it: a reason
// of the system's own, or the text a caller outside passed through unchanged (the stop and flush
// commands take the interface's). Built from text only at that edge, with from_text.
class EndedBy {
 public:
  EndedBy(FlushReason reason) : value_(reason) {}  // NOLINT: call sites name the reason
  // A known text becomes its reason; any other is kept as given.
  static EndedBy from_text(std::string_view text);

  std::string_view text() const;
  std::optional<FlushReason> reason() const;

  bool operator==(const EndedBy&) const = default;

 private:
  explicit EndedBy(std::string text) : value_(std::move(text)) {}
  std::variant<FlushReason, std::string> value_;
};

// One row of activity_blocks_local as capture builds it and the writer stores it; listings read
// it back as the base of ActivityBlock. The metadata is the text metadata_json stores: the
// compact text json_text writes for the value (members in ascending order), made once where the
// block is made, so the writer binds it as it is.
struct BlockRow {
  std::string local_block_id;
  int64_t started_at_ms = 0;
  int64_t ended_at_ms = 0;
  int64_t duration_minutes = 0;
  std::string source_type;
  std::optional<std::string> app_name;
  std::optional<std::string> domain;
  std::optional<std::string> title;
  std::optional<std::string> icon_url;
  std::string capture_level;
  int64_t idle_seconds = 0;
  int64_t switch_count = 0;
  int64_t sample_count = 0;
  std::optional<std::string> target_category;
  std::optional<std::string> local_classification;
  bool is_private = false;
  int64_t created_at_ms = 0;
  std::optional<std::string> metadata_json;
  std::optional<std::string> meeting_overlay_json;

  bool operator==(const BlockRow&) const = default;
};

// The kinds of gap the system records.
enum class GapType {
  kDeviceSleep,
  kStaleRecovery,
  kLidClosed,
  kDisplaySleep,
  kScreenLocked,
  kIdleLong
};

// "device_sleep", "stale_recovery", "lid_closed", "display_sleep", "screen_locked", "idle_long".
std::string_view gap_type_text(GapType type);
std::optional<GapType> parse_gap_type(std::string_view text);

// One row of device_gaps as the system records it.
struct DeviceGap {
  std::string gap_id;  // "gap_{ms}_{n}"
  int64_t started_at_ms = 0;
  int64_t ended_at_ms = 0;
  GapType gap_type = GapType::kDeviceSleep;
  int64_t created_at_ms = 0;

  bool operator==(const DeviceGap&) const = default;
};

}  // namespace vesperly
