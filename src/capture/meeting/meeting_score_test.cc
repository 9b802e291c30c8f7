#include "capture/meeting/meeting_score.h"

#include <gtest/gtest.h>

#include "testing/meeting_test_support.h"

namespace vesperly {
namespace {

using test::window_snapshot;

struct ScoreCase {
  const char* name;
  std::vector<CaptureSnapshot> snapshots;
  std::optional<std::string> page;
  MeetingHardwareState hardware;
  MeetingScore expected;
};

class MeetingScoring : public ::testing::TestWithParam<ScoreCase> {};

TEST_P(MeetingScoring, software_signals_confirmed_by_hardware) {
  const ScoreCase& c = GetParam();
  const MeetingScore score = score_meeting(c.snapshots, c.page, [&] { return c.hardware; });
  EXPECT_NEAR(score.score, c.expected.score, 1e-9);
  EXPECT_EQ(score.provider, c.expected.provider);
  EXPECT_EQ(score.title, c.expected.title);
}

const MeetingHardwareState kNoHardware{false, false};
const MeetingHardwareState kScoreMicrophone{false, true};
const MeetingHardwareState kCamera{true, false};
const MeetingHardwareState kScoreBoth{true, true};

INSTANTIATE_TEST_SUITE_P(
    Signals, MeetingScoring,
    ::testing::Values(
        ScoreCase{"titled_meeting_window_alone",
                  {window_snapshot("Code", "main.cc"), window_snapshot("Zoom", "Daily Standup")},
                  std::nullopt,
                  kNoHardware,
                  {0.7, "Zoom", "Daily Standup"}},
        ScoreCase{"meeting_window_and_microphone",
                  {window_snapshot("Zoom", "Zoom Workplace")},
                  std::nullopt,
                  kScoreMicrophone,
                  {0.55, "Zoom", std::nullopt}},
        ScoreCase{"meeting_window_microphone_and_camera",
                  {window_snapshot("Zoom", "Zoom Workplace")},
                  std::nullopt,
                  kScoreBoth,
                  {1.0, "Zoom", std::nullopt}},
        ScoreCase{"extension_page_capped",
                  {window_snapshot("Google Chrome", "Inbox")},
                  "https://meet.google.com/abc-defg-hij",
                  kScoreBoth,
                  {1.0, "Google Meet", std::nullopt}},
        // Only the first meeting-app window counts, even when a later one has the title.
        ScoreCase{"first_meeting_window_names_the_provider",
                  {window_snapshot("Zoom", "Zoom Workplace"), window_snapshot("Webex", "Sprint")},
                  std::nullopt,
                  kNoHardware,
                  {0.5, "Zoom", "Sprint"}},
        ScoreCase{"title_heuristic_names_its_app",
                  {window_snapshot("Calendar", "Planning"), window_snapshot("Notes", "retro")},
                  std::nullopt,
                  kNoHardware,
                  {0.2, "Calendar", "Planning"}},
        ScoreCase{"camera_names_the_first_window",
                  {window_snapshot("Finder", "Downloads"), window_snapshot("Notes", "retro")},
                  std::nullopt,
                  kCamera,
                  {0.65, "Notes", "retro"}},
        ScoreCase{"camera_names_the_first_window_when_nothing_else_does",
                  {window_snapshot("Finder", "Downloads"), window_snapshot(std::nullopt, "retro")},
                  std::nullopt,
                  kCamera,
                  {0.65, "Finder", "retro"}},
        ScoreCase{"page_that_is_no_meeting",
                  {window_snapshot("Safari", "Docs")},
                  "https://zoom.us/pricing",
                  kScoreBoth,
                  {0.0, "", std::nullopt}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MeetingScoring, hardware_is_probed_only_after_software_evidence) {
  int probes = 0;
  const auto count_probe = [&] {
    ++probes;
    return kScoreBoth;
  };
  EXPECT_EQ(score_meeting({window_snapshot("Code", "main.cc")}, std::nullopt, count_probe).score,
            0.0);
  EXPECT_EQ(probes, 0);
  EXPECT_NEAR(score_meeting({window_snapshot("Zoom", "Zoom")}, std::nullopt, count_probe).score,
              1.0, 1e-9);
  EXPECT_EQ(probes, 1);
}

}  // namespace
}  // namespace vesperly
