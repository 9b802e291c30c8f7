#include "capture/meeting/meeting_transition.h"

#include <gtest/gtest.h>

namespace vesperly {
namespace {

constexpr int64_t kNow = 1'700'000'000'000;

MeetingScore scored(double score, std::string provider = "",
                    std::optional<std::string> title = std::nullopt) {
  return {score, std::move(provider), std::move(title)};
}

struct TransitionCase {
  const char* name;
  MeetingPhase current;
  MeetingScore score;
  int64_t now_ms;
  MeetingPhase expected;
};

class MeetingTransitions : public ::testing::TestWithParam<TransitionCase> {};

TEST_P(MeetingTransitions, thresholds_and_timers) {
  const TransitionCase& c = GetParam();
  EXPECT_EQ(meeting_phase_json(next_meeting_phase(c.current, c.score, c.now_ms)),
            meeting_phase_json(c.expected));
}

const MeetingSuspected kSuspected{"Zoom", kNow, 0.55};
const MeetingActive kActive{"Zoom", "Standup", kNow - 60'000, 0.9, kNow - 5'000};
const MeetingCooldown kCooldown{"Zoom", kNow};

INSTANTIATE_TEST_SUITE_P(
    Table, MeetingTransitions,
    ::testing::Values(
        TransitionCase{"inactive_starts_at_0_7", MeetingInactive{}, scored(0.7, "Zoom", "Standup"),
                       kNow, MeetingActive{"Zoom", "Standup", kNow, 0.7, kNow}},
        TransitionCase{"inactive_starts_without_provider", MeetingInactive{}, scored(0.8), kNow,
                       MeetingActive{"", std::nullopt, kNow, 0.8, kNow}},
        TransitionCase{"inactive_suspects_at_0_4", MeetingInactive{}, scored(0.4, "Zoom"), kNow,
                       MeetingSuspected{"Zoom", kNow, 0.4}},
        TransitionCase{"inactive_stays_below_0_4", MeetingInactive{}, scored(0.39), kNow,
                       MeetingInactive{}},
        TransitionCase{"suspicion_confirmed_keeps_its_start", kSuspected, scored(1.0),
                       kNow + 10'000,
                       MeetingActive{"Zoom", std::nullopt, kNow, 1.0, kNow + 10'000}},
        TransitionCase{"suspicion_kept_unchanged", kSuspected, scored(0.65, "Teams"), kNow + 10'000,
                       kSuspected},
        TransitionCase{"weak_suspicion_kept_until_30s", kSuspected, scored(0.1), kNow + 29'000,
                       kSuspected},
        TransitionCase{"weak_suspicion_kept_at_exactly_30s", kSuspected, scored(0.1), kNow + 30'000,
                       kSuspected},
        TransitionCase{"weak_suspicion_dropped_after_30s", kSuspected, scored(0.1), kNow + 30'001,
                       MeetingInactive{}},
        TransitionCase{"suspicion_at_0_2_is_not_weak", kSuspected, scored(0.2), kNow + 60'000,
                       kSuspected},
        TransitionCase{"active_refreshed_keeps_start_provider_and_title", kActive, scored(0.4),
                       kNow, MeetingActive{"Zoom", "Standup", kNow - 60'000, 0.4, kNow}},
        TransitionCase{"active_takes_new_provider_and_title", kActive,
                       scored(0.9, "Google Meet", "Retro"), kNow,
                       MeetingActive{"Google Meet", "Retro", kNow - 60'000, 0.9, kNow}},
        TransitionCase{"active_cools_down_below_0_4", kActive, scored(0.3, "Teams"), kNow,
                       MeetingCooldown{"Zoom", kNow}},
        TransitionCase{"cooldown_restart_is_a_new_meeting", kCooldown, scored(0.8), kNow + 1'000,
                       MeetingActive{"Zoom", std::nullopt, kNow + 1'000, 0.8, kNow + 1'000}},
        TransitionCase{"cooldown_kept_at_90s", kCooldown, scored(0.69), kNow + 90'000, kCooldown},
        TransitionCase{"cooldown_ends_after_90s", kCooldown, scored(0.69), kNow + 90'001,
                       MeetingInactive{}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vesperly
