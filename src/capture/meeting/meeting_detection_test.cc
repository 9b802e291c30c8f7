#include "capture/meeting/meeting_detection.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "bridge/extension_state.h"
#include "events/runtime_events.h"
#include "testing/fake_clock.h"
#include "testing/meeting_test_support.h"
#include "testing/metadata_json.h"
#include "testing/probe_fixture_test_support.h"

namespace vesperly {
namespace {

using nlohmann::json;
using test::window_snapshot;

struct Announced {
  std::string state;
  std::optional<std::string> provider;
  std::string stored_state;  // what a listener reading the phase saw at that moment

  bool operator==(const Announced&) const = default;
};

// The bus stamps a record as it is published; this clock notes, at that moment, the phase a
// listener reading it would see.
class PhaseAtPublish final : public Clock {
 public:
  explicit PhaseAtPublish(const AppHandle& app) : app_(app) {}
  int64_t now_ms() const override {
    seen.push_back(meeting_phase_name(read_meeting_state(app_)));
    return 0;
  }
  int64_t monotonic_ms() const override { return 0; }
  mutable std::vector<std::string> seen;

 private:
  const AppHandle& app_;
};

class MeetingDetection : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.manage(std::make_shared<RuntimeEventBus>(phase_at_publish_));
    events_ = subscribe_runtime_events(app_, "test");
  }

  // One tick over `snapshots`, with the hardware answering `hardware`; what it announced joins
  // announced_.
  std::vector<CaptureSnapshot> tick(std::vector<CaptureSnapshot> snapshots,
                                    MeetingHardwareState hardware = {},
                                    std::optional<std::string> page = std::nullopt) {
    MeetingEvidence evidence{std::move(page), [hardware] { return hardware; }};
    detect_meeting(app_, snapshots, clock_.now_ms(), evidence);
    take_announcements();
    return snapshots;
  }

  void take_announcements() {
    while (std::optional<RuntimeEventRecord> record = events_.try_recv()) {
      const auto* changed = std::get_if<MeetingStateChanged>(&record->event);
      ASSERT_NE(changed, nullptr);
      EXPECT_EQ(record->source, "meeting");
      const size_t index = record->event_id;  // the bus numbers its records from 0
      ASSERT_LT(index, phase_at_publish_.seen.size());
      announced_.push_back({changed->state, changed->provider, phase_at_publish_.seen[index]});
    }
  }

  AppHandle app_;
  test::FakeClock clock_{1'700'000'000'000};
  PhaseAtPublish phase_at_publish_{app_};
  Receiver<RuntimeEventRecord> events_;
  std::vector<Announced> announced_;
};

const MeetingHardwareState kMicrophone{false, true};
const MeetingHardwareState kBoth{true, true};

TEST_F(MeetingDetection, one_announcement_per_change_of_phase) {
  const auto zoom = [] { return std::vector{window_snapshot("Zoom", "Zoom Workplace")}; };
  const int64_t start = clock_.now_ms();

  tick(zoom(), kMicrophone);  // 0.55
  const MeetingPhase suspected = read_meeting_state(app_);
  ASSERT_TRUE(std::holds_alternative<MeetingSuspected>(suspected));
  EXPECT_EQ(std::get<MeetingSuspected>(suspected).since_ms, start);
  EXPECT_NEAR(std::get<MeetingSuspected>(suspected).confidence, 0.55, 1e-9);
  clock_.advance_ms(5'000);
  // 0.5 confirms nothing, and the suspicion keeps its first confidence.
  tick({window_snapshot("Zoom", "Zoom Workplace"), window_snapshot("Notes", "retro")});
  EXPECT_EQ(read_meeting_state(app_), suspected);
  clock_.advance_ms(5'000);
  auto snapshots = tick(zoom(), kBoth);  // 1.0: the meeting began with the suspicion
  const MeetingPhase confirmed = read_meeting_state(app_);
  const auto* active = std::get_if<MeetingActive>(&confirmed);
  ASSERT_NE(active, nullptr);
  EXPECT_EQ(active->started_at_ms, start);
  EXPECT_EQ(active->last_confirmed_at_ms, start + 10'000);
  EXPECT_EQ(snapshots[0].meeting_overlay,
            (MeetingOverlayInfo{true, "Zoom", std::nullopt, active->confidence, "fused", start}));
  clock_.advance_ms(5'000);
  tick(zoom(), kBoth);  // a refreshed meeting is no change

  clock_.advance_ms(5'000);
  snapshots = tick(zoom());  // 0.3
  const int64_t ended = clock_.now_ms();
  EXPECT_EQ(read_meeting_state(app_), MeetingPhase(MeetingCooldown{"Zoom", ended}));
  EXPECT_EQ(snapshots[0].meeting_overlay,
            (MeetingOverlayInfo{true, "Zoom", std::nullopt, 0.3, "cooldown", 0}));
  clock_.advance_ms(90'000);
  tick(zoom());
  clock_.advance_ms(1);
  snapshots = tick(zoom());
  EXPECT_EQ(read_meeting_state(app_), MeetingPhase(MeetingInactive{}));
  EXPECT_EQ(snapshots[0].meeting_overlay, std::nullopt);

  EXPECT_EQ(announced_, (std::vector<Announced>{{"suspected", "Zoom", "suspected"},
                                                {"active", "Zoom", "active"},
                                                {"cooldown", "Zoom", "cooldown"},
                                                {"inactive", std::nullopt, "inactive"}}));
}

TEST_F(MeetingDetection, cooldown_interrupted_by_a_new_meeting) {
  tick({window_snapshot("Zoom", "Standup")});  // 0.7 from the titled window alone
  const int64_t first_start = clock_.now_ms();
  clock_.advance_ms(10'000);
  tick({window_snapshot("Code", "main.cc")});
  clock_.advance_ms(10'000);
  tick({window_snapshot("Google Chrome", "Inbox")}, kBoth, "https://meet.google.com/abc");
  const MeetingPhase restarted = read_meeting_state(app_);
  const auto* active = std::get_if<MeetingActive>(&restarted);
  ASSERT_NE(active, nullptr);
  EXPECT_EQ(active->provider, "Google Meet");
  EXPECT_NE(active->started_at_ms, first_start);
  EXPECT_EQ(active->started_at_ms, clock_.now_ms());
  EXPECT_EQ(announced_, (std::vector<Announced>{{"active", "Zoom", "active"},
                                                {"cooldown", "Zoom", "cooldown"},
                                                {"active", "Google Meet", "active"}}));
}

TEST_F(MeetingDetection, a_phase_that_cannot_be_stored_is_not_announced) {
  store_meeting_state(app_, MeetingSuspected{"Zoom", clock_.now_ms(), 0.5});
  try {
    advance_meeting_state(app_, [](const MeetingPhase&) -> MeetingPhase {
      throw std::runtime_error("writer failed");
    });
  } catch (const std::runtime_error&) {
  }
  auto snapshots = tick({window_snapshot("Zoom", "Standup")}, kBoth);
  EXPECT_TRUE(announced_.empty());
  // Readers of a poisoned phase see no meeting, and the tick attaches none.
  EXPECT_EQ(read_meeting_state(app_), MeetingPhase(MeetingInactive{}));
  EXPECT_EQ(snapshots[0].meeting_overlay, std::nullopt);
}

TEST_F(MeetingDetection, an_empty_pass_changes_nothing) {
  store_meeting_state(app_, MeetingActive{"Zoom", std::nullopt, 1, 0.9, 1});
  std::vector<CaptureSnapshot> none;
  detect_meeting(app_, none, clock_.now_ms() + 600'000, {std::nullopt, [] { return kBoth; }});
  take_announcements();
  EXPECT_EQ(meeting_phase_name(read_meeting_state(app_)), "active");
  EXPECT_TRUE(announced_.empty());
}

TEST_F(MeetingDetection, overlays_go_to_the_windows_of_the_meeting_only) {
  const json stale_overlay = serialize_live_meeting({true, "Zoom", "Old", 0.9, "fused", 5});
  const json own_overlay = serialize_live_meeting({true, "Teams", "Own", 0.8, "extension", 7});
  auto snapshots = tick(
      {window_snapshot("Zoom", "Standup"),
       window_snapshot("Slack", "general", json{{"meetingProvider", "Zoom"}}),
       window_snapshot("Safari", "Docs",
                       json{{"meetingOverlay", stale_overlay}, {"meetingAttributionSource", "x"}}),
       window_snapshot("Safari", "Docs",
                       json{{"meetingOverlay", stale_overlay}, {"browserUrl", "https://x.org"}}),
       window_snapshot(
           "Google Chrome", "Meet",
           json{{"browserUrl", "https://meet.google.com/abc"}, {"meetingOverlay", own_overlay}}),
       window_snapshot("Notes", "todo", json{{"meetingProvider", "  "}}),
       window_snapshot("Terminal", "zsh", json("not an object"))});

  const MeetingOverlayInfo fused{true, "Zoom", "Standup", 0.7, "fused", clock_.now_ms()};
  EXPECT_EQ(snapshots[0].meeting_overlay, fused);
  EXPECT_EQ(test::metadata_json(snapshots[0].metadata),
            (json{{"meetingAttributionSource", "fused"},
                  {"meetingOverlay", serialize_live_meeting(fused)}}));
  EXPECT_EQ(snapshots[1].meeting_overlay, fused);
  EXPECT_EQ(test::metadata_json(*snapshots[1].metadata)["meetingAttributionSource"], "fused");
  // A window that no longer shows the meeting loses the old overlay, and its emptied metadata.
  EXPECT_EQ(snapshots[2].meeting_overlay, std::nullopt);
  EXPECT_EQ(snapshots[2].metadata, std::nullopt);
  EXPECT_EQ(test::metadata_json(snapshots[3].metadata), (json{{"browserUrl", "https://x.org"}}));
  // An overlay that came with the window is kept.
  EXPECT_EQ(snapshots[4].meeting_overlay->source, "extension");
  EXPECT_EQ(test::metadata_json(*snapshots[4].metadata)["meetingAttributionSource"], "extension");
  EXPECT_EQ(snapshots[5].meeting_overlay, std::nullopt);
  EXPECT_EQ(snapshots[6].meeting_overlay, std::nullopt);
  EXPECT_EQ(snapshots[6].metadata, std::nullopt);
}

struct BelongCase {
  const char* name;
  CaptureSnapshot snapshot;
  bool belongs;
};

CaptureSnapshot with(CaptureSnapshot snapshot, const char* source_type,
                     std::optional<std::string> domain) {
  snapshot.source_type = source_type;
  snapshot.domain = std::move(domain);
  return snapshot;
}

class MeetingMembership : public ::testing::TestWithParam<BelongCase> {};

TEST_P(MeetingMembership, by_source_app_domain_title_or_metadata) {
  EXPECT_EQ(snapshot_belongs_to_meeting(GetParam().snapshot), GetParam().belongs);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, MeetingMembership,
    ::testing::Values(
        BelongCase{"meeting_source", with(window_snapshot("X", "y"), "meeting", {}), true},
        BelongCase{"meeting_domain", with(window_snapshot("Arc", "y"), "browser", "zoom.us"), true},
        BelongCase{"meeting_title", window_snapshot("Notes", "Weekly sync"), true},
        BelongCase{"window_title_member",
                   window_snapshot("Arc", "y", json{{"windowTitle", "Retro"}}), true},
        BelongCase{"meeting_active_member",
                   window_snapshot("Arc", "y", json{{"meetingActive", true}}), true},
        BelongCase{"meeting_inactive_member",
                   window_snapshot("Arc", "y", json{{"meetingActive", false}}), false},
        BelongCase{"join_link_member",
                   window_snapshot("Arc", "y", json{{"browserUrl", "https://zoom.us/j/1"}}), true},
        BelongCase{"mistyped_members",
                   window_snapshot("Arc", "y",
                                   json{{"browserUrl", 1},
                                        {"meetingActive", "true"},
                                        {"meetingProvider", json::array({"Zoom"})}}),
                   false},
        BelongCase{"plain_window", window_snapshot("Code", "main.cc"), false}),
    [](const auto& info) { return std::string(info.param.name); });

class LiveMeetingEvidence : public test::ProbeTest {
 protected:
  AppHandle app_;
};

TEST_F(LiveMeetingEvidence, the_simulated_camera_confirms_a_meeting_window) {
  desktop({{"processes", {{{"pid", 88}, {"name", "VDCAssistant"}, {"app", false}}}}});
  std::vector snapshots{window_snapshot("Zoom", "Zoom Workplace")};
  detect_meeting(app_, snapshots, 1'000);  // 0.3 + 0.45
  const MeetingPhase phase = read_meeting_state(app_);
  ASSERT_TRUE(std::holds_alternative<MeetingActive>(phase));
  EXPECT_NEAR(std::get<MeetingActive>(phase).confidence, 0.75, 1e-9);
  EXPECT_EQ(calls_of("ioreg").size(), 1u);
}

TEST_F(LiveMeetingEvidence, the_extension_page_names_the_meeting) {
  ExtensionContext page;
  page.url = "https://teams.microsoft.com/l/meetup-join/19%3a1";
  page.updated_at_ms = now_ms();
  (**extension_state(app_).contexts.lock("test"))["chrome"] = page;
  std::vector snapshots{window_snapshot("Google Chrome", "Inbox")};
  detect_meeting(app_, snapshots, 1'000);  // 0.6
  const MeetingPhase phase = read_meeting_state(app_);
  ASSERT_TRUE(std::holds_alternative<MeetingSuspected>(phase));
  EXPECT_EQ(std::get<MeetingSuspected>(phase).provider, "Microsoft Teams");
}

}  // namespace
}  // namespace vesperly
