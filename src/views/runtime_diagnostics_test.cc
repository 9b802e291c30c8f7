#include "views/runtime_diagnostics.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "bridge/extension_state.h"
#include "capture/core/capture_revision.h"
#include "platform/process_args.h"
#include "store/database.h"
#include "store/settings.h"
#include "testing/fake_clock.h"
#include "testing/scoped_env.h"
#include "testing/temp_home.h"
#include "views/hourly_analytics.h"
#include "views/today_projection.h"

namespace vesperly {
namespace {

constexpr int64_t kStart = 1'700'000'000'000;

RuntimeReportProbes fixed_probes(bool launch_agent, bool token) {
  RuntimeReportProbes probes;
  probes.launch_agent_loaded = [launch_agent] { return launch_agent; };
  probes.auth_has_token = [token] { return token; };
  return probes;
}

// A fresh store and a process whose every reported value has been set to something telling.
class RuntimeReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ensure_db_connections(app_).ok());
    record_runtime_start(app_, clock_);
    clock_.advance_ms(60'000);
  }

  void set_setting(const std::string& key, const std::string& value) {
    auto db = db_write_lock(app_);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(set_setting_value(**db, key, value).ok());
  }

  // Every source the reports read, with values that differ from their initial ones.
  void fill_process_state() {
    record_process_args({"vesperly-desktop", "--background"});
    set_runtime_state(app_, RuntimeState::Degraded);
    next_capture_revision(app_);
    next_capture_revision(app_);
    mark_supervisor_alive(app_, 1);
    set_last_supervisor_tick_ms(app_, kStart + 50'000);
    set_setting("lastProcessStartedAtMs", std::to_string(kStart - 5));
    set_setting("lastRecoveryReason", "unclean_exit");
    record_write_queue_flush(app_, 4, 1, std::chrono::milliseconds(3), 2);
    record_bridge_transport(app_, extension_state(app_), "native", clock_);
    store_meeting_state(app_, MeetingCooldown{"Zoom", kStart + 1});
    {
      auto cell = projection_state(app_)->cell.write("test");
      (*cell)->projection.last_updated_revision = 7;
    }
    AnalyticsTallies tallies;
    tallies.blocks_seen = 5;
    analytics_summary(app_, tallies, clock_);
    publish_runtime_event(app_, "icon", IconResolved{"Notes"});
  }

  test::TempHome home_;
  AppHandle app_;
  test::FakeClock clock_{kStart};
};

TEST_F(RuntimeReportTest, diagnostics_members_in_order) {
  fill_process_state();
  auto snapshot = get_diagnostics_snapshot_blocking(app_, clock_, fixed_probes(true, false));
  ASSERT_TRUE(snapshot.ok()) << snapshot.error();
  const WriteQueueStats stats = write_queue_stats_snapshot(app_);
  const std::vector<RuntimeEventRecord> events = recent_runtime_events(app_);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(
      serialize_diagnostics_snapshot(*snapshot),
      R"j({"runtime":"degraded","uptimeMs":60000,"backgroundMode":true,"launchAgentLoaded":true,)j"
      R"j("captureRevision":2,"captureRunning":true,"lastCaptureTickAt":1700000050000,)j"
      R"j("lastTickAtMs":1700000050000,"lastProcessStartedAt":1699999999995,)j"
      R"j("lastProcessStartedAtMs":1699999999995,"lastRecoveryReason":"unclean_exit",)j"
      R"j("lastLaunchAgentRestartAt":null,"lastLaunchAgentRestartAtMs":null,)j"
      R"j("persistence":{"lastFlushAtMs":)j" +
          std::to_string(stats.last_flush_at_ms) +
          R"j(,"lastFlushDurationMs":3,"totalFlushed":4,"errors":1,"queueDepth":2},)j"
          R"j("transport":{"mode":"native_active","last_seen_ms":1700000060000},)j"
          R"j("icons":{"pending":0,"resolved":0,"cacheHits":0,"negativeHits":0,"errors":0,"dropped":0},)j"
          R"j("meeting":{"state":"cooldown","provider":"Zoom","ended_at_ms":1700000000001},)j"
          R"j("projectionRevision":7,"analyticsBlocksSeen":5,)j"
          R"j("recentEvents":[{"event_id":0,"emitted_at_ms":)j" +
          std::to_string(events[0].emitted_at_ms) +
          R"j(,"source":"icon","event":{"type":"icon_resolved","app_name":"Notes"}}]})j");
}

TEST_F(RuntimeReportTest, health_members_in_order) {
  fill_process_state();
  set_setting("lastLaunchAgentRestartAtMs", "1700000000123");
  auto health = get_runtime_health_blocking(app_, clock_, fixed_probes(false, true));
  ASSERT_TRUE(health.ok()) << health.error();
  const WriteQueueStats stats = write_queue_stats_snapshot(app_);
  EXPECT_EQ(
      serialize_runtime_health(*health),
      R"j({"runtimeState":"degraded","runtimeStartedAtMs":1700000000000,"backgroundMode":true,)j"
      R"j("launchAgentLoaded":false,"captureRunning":true,"lastCaptureTickAt":1700000050000,)j"
      R"j("captureLastTickAtMs":1700000050000,"lastProcessStartedAt":1699999999995,)j"
      R"j("lastProcessStartedAtMs":1699999999995,"lastRecoveryReason":"unclean_exit",)j"
      R"j("lastLaunchAgentRestartAt":1700000000123,"lastLaunchAgentRestartAtMs":1700000000123,)j"
      R"j("captureRevision":2,"persistenceQueueDepth":2,"persistenceLastFlushAtMs":)j" +
          std::to_string(stats.last_flush_at_ms) +
          R"j(,"transportExtensionConnected":true,"transportMode":"native","authHasToken":true,)j"
          R"j("meetingState":{"state":"cooldown","provider":"Zoom","ended_at_ms":1700000000001},)j"
          R"j("icons":{"pending":0,"resolved":0,"cacheHits":0,"negativeHits":0,"errors":0,"dropped":0}})j");
}

// Before any tick and without the start-up settings (the default store holds "none" as the
// recovery reason).
TEST_F(RuntimeReportTest, a_fresh_process_reports_zero_ticks_and_null_settings) {
  auto health = get_runtime_health_blocking(app_, clock_, fixed_probes(false, false));
  ASSERT_TRUE(health.ok());
  const std::string text = serialize_runtime_health(*health);
  for (const char* member :
       {R"("runtimeState":"starting")", R"("lastCaptureTickAt":0,"captureLastTickAtMs":0)",
        R"j("lastProcessStartedAt":null,"lastProcessStartedAtMs":null,"lastRecoveryReason":"none",)j"
        R"j("lastLaunchAgentRestartAt":null,"lastLaunchAgentRestartAtMs":null)j",
        R"("transportExtensionConnected":false,"transportMode":"not_connected")"}) {
    EXPECT_NE(text.find(member), std::string::npos) << member << " in " << text;
  }
  auto snapshot = get_diagnostics_snapshot_blocking(app_, clock_, fixed_probes(false, false));
  ASSERT_TRUE(snapshot.ok());
  const std::string diagnostics = serialize_diagnostics_snapshot(*snapshot);
  EXPECT_NE(diagnostics.find(R"("lastCaptureTickAt":0,"lastTickAtMs":0)"), std::string::npos);
  EXPECT_NE(diagnostics.find(R"("transport":{"mode":"not_connected"})"), std::string::npos);
  EXPECT_NE(diagnostics.find(R"("recentEvents":[])"), std::string::npos);
}

// The start is taken when set-up records it, not at the first report: a first report a minute
// after the start shows that minute.
TEST_F(RuntimeReportTest, uptime_counts_from_the_recorded_start) {
  auto health = get_runtime_health_blocking(app_, clock_, fixed_probes(false, false));
  ASSERT_TRUE(health.ok());
  EXPECT_EQ(health->runtime_started_at_ms, kStart);
  clock_.advance_ms(60'000);
  record_runtime_start(app_, clock_);  // a second record keeps the first time
  auto snapshot = get_diagnostics_snapshot_blocking(app_, clock_, fixed_probes(false, false));
  ASSERT_TRUE(snapshot.ok());
  EXPECT_EQ(snapshot->uptime_ms, 120'000);
  EXPECT_EQ(runtime_started_at_ms(app_, clock_), kStart);
}

TEST_F(RuntimeReportTest, extension_seen_ten_then_a_hundred_seconds_ago) {
  record_bridge_transport(app_, extension_state(app_), "native", clock_);
  clock_.advance_ms(10'000);
  auto recent = get_runtime_health_blocking(app_, clock_, fixed_probes(false, false));
  ASSERT_TRUE(recent.ok());
  EXPECT_TRUE(recent->transport_extension_connected);
  clock_.advance_ms(90'000);
  auto later = get_runtime_health_blocking(app_, clock_, fixed_probes(false, false));
  ASSERT_TRUE(later.ok());
  EXPECT_FALSE(later->transport_extension_connected);
  EXPECT_NE(serialize_runtime_health(*later).find(R"("transportMode":"native")"),
            std::string::npos);
}

TEST(RuntimeReportErrors, a_store_that_cannot_open_is_the_whole_reply) {
  test::ScopedEnv no_home("HOME", std::nullopt);
  AppHandle app;
  auto snapshot = get_diagnostics_snapshot_blocking(app, system_clock(), fixed_probes(true, true));
  auto health = get_runtime_health_blocking(app, system_clock(), fixed_probes(true, true));
  ASSERT_FALSE(snapshot.ok());
  ASSERT_FALSE(health.ok());
  EXPECT_EQ(snapshot.error(), health.error());
  EXPECT_FALSE(snapshot.error().empty());
}

struct StateSpelling {
  RuntimeState state;
  const char* diagnostics;
  const char* health;
};

class RuntimeStateSpellings : public ::testing::TestWithParam<StateSpelling> {};

TEST_P(RuntimeStateSpellings, each_report_writes_its_own_form) {
  DiagnosticsSnapshot snapshot;
  snapshot.runtime = GetParam().state;
  RuntimeHealth health;
  health.runtime_state = GetParam().state;
  EXPECT_EQ(serialize_diagnostics_snapshot(snapshot).rfind(
                std::string(R"({"runtime":")") + GetParam().diagnostics + "\",", 0),
            0u);
  EXPECT_EQ(serialize_runtime_health(health).rfind(
                std::string(R"({"runtimeState":")") + GetParam().health + "\",", 0),
            0u);
}

INSTANTIATE_TEST_SUITE_P(
    States, RuntimeStateSpellings,
    ::testing::Values(StateSpelling{RuntimeState::Starting, "starting", "starting"},
                      StateSpelling{RuntimeState::Healthy, "healthy", "healthy"},
                      StateSpelling{RuntimeState::Degraded, "degraded", "degraded"},
                      StateSpelling{RuntimeState::AttentionNeeded, "attention_needed",
                                    "attentionneeded"},
                      StateSpelling{RuntimeState::ShuttingDown, "shutting_down", "shuttingdown"}),
    [](const auto& info) { return std::string(info.param.health); });

// Read through the reports, the state set by the capture side reaches both spellings.
TEST_F(RuntimeReportTest, the_capture_sides_state_reaches_both_reports) {
  set_runtime_state(app_, RuntimeState::AttentionNeeded);
  auto snapshot = get_diagnostics_snapshot_blocking(app_, clock_, fixed_probes(false, false));
  auto health = get_runtime_health_blocking(app_, clock_, fixed_probes(false, false));
  ASSERT_TRUE(snapshot.ok() && health.ok());
  EXPECT_EQ(snapshot->runtime, RuntimeState::AttentionNeeded);
  EXPECT_EQ(health->runtime_state, RuntimeState::AttentionNeeded);
}

}  // namespace
}  // namespace vesperly
