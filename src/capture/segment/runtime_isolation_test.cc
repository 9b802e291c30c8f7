// Two runtimes in one process, capture side: the hooks, the meeting phase, the settings cache,
// the input permission answer and the native input baseline of one handle are not the other's,
// and a lock poisoned in one leaves the other working.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "capture/core/capture_settings.h"
#include "capture/core/meeting_records.h"
#include "capture/probes/input_permission.h"
#include "capture/segment/native_input.h"
#include "capture/segment/open_segment.h"
#include "events/runtime_events.h"
#include "platform/app_handle.h"
#include "store/database.h"
#include "store/settings.h"
#include "testing/fake_clock.h"
#include "testing/metadata_json.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

using nlohmann::json;

class CountingInput final : public InputCounterSource {
 public:
  std::optional<InputCounters> read_counters() override { return counters; }
  InputCounters counters;
};

class TwoCaptureRuntimes : public ::testing::Test {
 protected:
  void SetUp() override {
    home.write_file("macsim/desktop.json", json{{"inputMonitoring", true}}.dump());
  }

  test::TempHome home;
  AppHandle first{AppConfig{"com.vesperly.first"}};
  AppHandle second{AppConfig{"com.vesperly.second"}};
  test::FakeClock clock{1'700'000'000'000};
};

TEST_F(TwoCaptureRuntimes, hooks_and_the_meeting_phase_belong_to_one_handle) {
  std::vector<std::string> announced;
  Receiver<RuntimeEventRecord> events = subscribe_runtime_events(first, "test");
  auto take_announced = [&] {
    while (std::optional<RuntimeEventRecord> record = events.try_recv()) {
      if (auto* updated = std::get_if<SegmentUpdated>(&record->event)) {
        announced.push_back(updated->signature);
      }
    }
  };
  OpenSegment segment;
  segment.signature = "app::Code";
  enqueue_save_segment(second, segment);
  take_announced();
  EXPECT_TRUE(announced.empty()) << "the second handle's bus is its own";
  enqueue_save_segment(first, segment);
  take_announced();
  EXPECT_EQ(announced, std::vector<std::string>{"app::Code"});

  ASSERT_TRUE(store_meeting_state(first, MeetingCooldown{"Zoom", 3}));
  EXPECT_EQ(read_meeting_state(second), MeetingPhase(MeetingInactive{}));

  // A writer that failed inside poisons its own runtime's phase only.
  EXPECT_THROW(advance_meeting_state(first,
                                     [](const MeetingPhase&) -> MeetingPhase {
                                       throw std::runtime_error("writer failed");
                                     }),
               std::runtime_error);
  EXPECT_FALSE(store_meeting_state(first, MeetingInactive{}));
  EXPECT_TRUE(store_meeting_state(second, MeetingCooldown{"Meet", 4}));
  EXPECT_EQ(read_meeting_state(second), MeetingPhase(MeetingCooldown{"Meet", 4}));
}

TEST_F(TwoCaptureRuntimes, each_settings_cache_reads_its_own_store_and_clears_alone) {
  for (const AppHandle* app : {&first, &second}) {
    ASSERT_TRUE(ensure_db_connections(*app).ok());
  }
  {
    auto db = db_write_lock(first);
    ASSERT_TRUE(db.ok()) << db.error();
    ASSERT_TRUE(set_setting_value(**db, SettingKey::kExcludedApps, R"(["Slack"])").ok());
  }
  auto first_settings = read_capture_settings(first);
  auto second_settings = read_capture_settings(second);
  ASSERT_TRUE(first_settings.ok() && second_settings.ok());
  EXPECT_EQ(first_settings->excluded_apps, std::vector<std::string>{"Slack"});
  EXPECT_TRUE(second_settings->excluded_apps.empty());

  clear_capture_settings_cache(first);
  auto first_entry = settings_cache(first).peek();
  auto second_entry = settings_cache(second).peek();
  ASSERT_TRUE(first_entry.ok() && second_entry.ok());
  EXPECT_FALSE(first_entry->has_value());
  EXPECT_TRUE(second_entry->has_value()) << "the other runtime's entry is kept";
}

TEST_F(TwoCaptureRuntimes, permission_answers_and_input_baselines_are_kept_per_handle) {
  EXPECT_TRUE(input_monitoring_granted(first, clock, [] { return true; }));
  int second_asked = 0;
  EXPECT_FALSE(input_monitoring_granted(second, clock, [&] {
    ++second_asked;
    return false;
  }));
  EXPECT_EQ(second_asked, 1) << "the first handle's cached answer is not the second's";
  EXPECT_TRUE(input_monitoring_granted(first, clock, [] { return false; })) << "still cached";

  // Past the recheck both ask the simulated desktop, which grants it. Then the same segment under
  // both handles: each counts from its own baseline.
  clock.advance_ms(kInputPermissionRecheckMs);
  CountingInput input;
  input.counters.key_down = 10;
  OpenSegment under_first;
  under_first.signature = "app::Code";
  under_first.started_at_ms = 1;
  OpenSegment under_second = clone_open_segment(under_first);
  native_input_summary(first, under_first, &input, clock);
  input.counters.key_down = 15;
  native_input_summary(second, under_second, &input, clock);
  input.counters.key_down = 40;
  native_input_summary(first, under_first, &input, clock);
  native_input_summary(second, under_second, &input, clock);
  EXPECT_EQ(
      test::metadata_json(*under_first.metadata)["interactionPrimitiveSummary"]["keypressCount"],
      30);
  EXPECT_EQ(
      test::metadata_json(*under_second.metadata)["interactionPrimitiveSummary"]["keypressCount"],
      25);
}

}  // namespace
}  // namespace vesperly
