#include "capture/meeting/meeting_transition.h"

#include <variant>

namespace vesperly {
namespace {

std::string detected_or(const MeetingScore& score, const std::string& fallback) {
  return score.provider.empty() ? fallback : score.provider;
}

MeetingActive start_meeting(const MeetingScore& score, std::string provider, int64_t started_at_ms,
                            int64_t now_ms) {
  return MeetingActive{std::move(provider), score.title, started_at_ms, score.score, now_ms};
}

struct Step {
  const MeetingScore& score;
  int64_t now_ms;

  MeetingPhase operator()(const MeetingInactive& inactive) const {
    if (score.score >= kMeetingStartScore) {
      return start_meeting(score, score.provider, now_ms, now_ms);
    }
    if (score.score >= kMeetingKeepScore) {
      return MeetingSuspected{score.provider, now_ms, score.score};
    }
    return inactive;
  }

  MeetingPhase operator()(const MeetingSuspected& suspected) const {
    if (score.score >= kMeetingStartScore) {
      // The meeting began when it was first suspected, not when it was confirmed.
      return start_meeting(score, detected_or(score, suspected.provider), suspected.since_ms,
                           now_ms);
    }
    if (score.score < kMeetingDropScore && now_ms - suspected.since_ms > kMeetingSuspicionMs) {
      return MeetingInactive{};
    }
    return suspected;
  }

  MeetingPhase operator()(const MeetingActive& active) const {
    if (score.score >= kMeetingKeepScore) {
      return MeetingActive{detected_or(score, active.provider),
                           score.title ? score.title : active.title, active.started_at_ms,
                           score.score, now_ms};
    }
    return MeetingCooldown{active.provider, now_ms};
  }

  MeetingPhase operator()(const MeetingCooldown& cooldown) const {
    if (score.score >= kMeetingStartScore) {
      return start_meeting(score, detected_or(score, cooldown.provider), now_ms, now_ms);
    }
    if (now_ms - cooldown.ended_at_ms > kMeetingCooldownMs) return MeetingInactive{};
    return cooldown;
  }
};

}  // namespace

MeetingPhase next_meeting_phase(const MeetingPhase& current, const MeetingScore& score,
                                int64_t now_ms) {
  return std::visit(Step{score, now_ms}, current);
}

bool meeting_phase_changed(const MeetingPhase& current, const MeetingPhase& next) {
  return current.index() != next.index();
}

}  // namespace vesperly
