// The meeting phase machine: from the current phase, one tick's meeting score and the wall clock,
// the next phase (inactive, suspected, active, cooldown) with its thresholds and timers.
// Thread-safety: pure; any thread.
#pragma once

#include <cstdint>

#include "capture/core/meeting_records.h"
#include "capture/meeting/meeting_score.h"

namespace vesperly {

inline constexpr double kMeetingStartScore = 0.7;       // start or restart a meeting
inline constexpr double kMeetingKeepScore = 0.4;        // suspect, or keep a meeting going
inline constexpr double kMeetingDropScore = 0.2;        // below this a suspicion may be dropped
inline constexpr int64_t kMeetingSuspicionMs = 30'000;  // a suspicion older than this may drop
inline constexpr int64_t kMeetingCooldownMs = 90'000;

MeetingPhase next_meeting_phase(const MeetingPhase& current, const MeetingScore& score,
                                int64_t now_ms);

// Whether `next` is another kind of phase than `current` (a new provider alone is no change).
bool meeting_phase_changed(const MeetingPhase& current, const MeetingPhase& next);

}  // namespace vesperly
