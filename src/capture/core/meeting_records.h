// The meeting records the capture side carries: MeetingOverlayInfo (the meeting attached to a
// snapshot, a segment and a block) with its text and value writers and its metadata reader, and
// MeetingPhase (the runtime's meeting state) with its JSON form and its reader-writer cell.
// Thread-safety: the records are plain values; read_meeting_state, store_meeting_state and
// advance_meeting_state may be called from any thread (shared side to read, exclusive side to
// write, each for one copy or one step).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "metadata/block_metadata.h"
#include "platform/app_handle.h"

namespace vesperly {

struct MeetingOverlayInfo {
  bool active = false;
  std::string provider;
  std::optional<std::string> meeting_title;
  double confidence = 0.0;
  std::string source;
  int64_t started_at_ms = 0;

  bool operator==(const MeetingOverlayInfo&) const = default;
};

// {"active","provider","meetingTitle","confidence","source","startedAtMs"} in this order; a
// non-finite confidence as null.
std::string serialize_meeting_overlay_info(const MeetingOverlayInfo& overlay);
nlohmann::ordered_json meeting_overlay_ordered(const MeetingOverlayInfo& overlay);
// The same members as a JSON value (ascending member order when written).
nlohmann::json serialize_live_meeting(const MeetingOverlayInfo& overlay);
// The metadata member "meetingOverlay" read as the record; nothing when the metadata is not an
// object, the member is missing, or a required member is missing or of the wrong kind.
std::optional<MeetingOverlayInfo> deserialize_meeting_overlay_info(const nlohmann::json& metadata);
// The same from the metadata as its record.
std::optional<MeetingOverlayInfo> meeting_overlay_of(const BlockMetadata& metadata);
// The overlay as the metadata's part (a confidence that is not finite is stored as null).
MeetingOverlayPart meeting_overlay_part(const MeetingOverlayInfo& overlay);
// Whether a block's stored overlay text is a JSON object whose "active" member is true; any other
// text (invalid JSON included) is not.
bool stored_overlay_is_active(std::string_view overlay_text);

struct MeetingInactive {
  bool operator==(const MeetingInactive&) const = default;
};
struct MeetingSuspected {
  std::string provider;
  int64_t since_ms = 0;
  double confidence = 0.0;
  bool operator==(const MeetingSuspected&) const = default;
};
struct MeetingActive {
  std::string provider;
  std::optional<std::string> title;
  int64_t started_at_ms = 0;
  double confidence = 0.0;
  int64_t last_confirmed_at_ms = 0;
  bool operator==(const MeetingActive&) const = default;
};
struct MeetingCooldown {
  std::string provider;
  int64_t ended_at_ms = 0;
  bool operator==(const MeetingCooldown&) const = default;
};

using MeetingPhase =
    std::variant<MeetingInactive, MeetingSuspected, MeetingActive, MeetingCooldown>;

// "inactive", "suspected", "active", "cooldown".
std::string meeting_phase_name(const MeetingPhase& phase);
// {"state": name, then the phase's own members in their declared order}.
nlohmann::ordered_json meeting_phase_json(const MeetingPhase& phase);
// Its compact text, for records that place it as it stands.
std::string meeting_phase_text(const MeetingPhase& phase);

// A copy of the runtime's phase; inactive when its lock is poisoned.
MeetingPhase read_meeting_state(const AppHandle& app);
// Replaces the runtime's phase; skipped (false) when its lock is poisoned.
bool store_meeting_state(const AppHandle& app, MeetingPhase phase);

struct MeetingStateChange {
  MeetingPhase previous;
  MeetingPhase next;
};

// Replaces the phase with `step(current phase)` within one hold of the write lock, so that two
// ticks at once cannot both move the phase from the same state; `step` must be quick and must
// not take another lock. Nothing when the lock is poisoned (the phase is left as it was).
std::optional<MeetingStateChange> advance_meeting_state(
    const AppHandle& app, const std::function<MeetingPhase(const MeetingPhase&)>& step);

// The set-up's part of these records in the runtime of `app`: the meeting phase.
void install_meeting_records_part(const AppHandle& app);

}  // namespace vesperly
