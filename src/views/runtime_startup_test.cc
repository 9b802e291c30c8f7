#include "views/runtime_startup.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "capture/core/capture_environment.h"
#include "capture/segment/open_segment.h"
#include "capture/segment/segment_flush.h"
#include "capture/supervisor/runtime_state.h"
#include "capture/supervisor/supervisor_control.h"
#include "platform/command_runner.h"
#include "platform/process_args.h"
#include "store/settings.h"
#include "store/write_queue_stats.h"
#include "testing/fake_clock.h"
#include "testing/segment_store_test_support.h"
#include "testing/store_sql.h"
#include "testing/supervisor_test_support.h"
#include "views/boot_snapshot.h"

namespace vesperly {
namespace {

using nlohmann::json;
using test::FakeCapture;

class RuntimeStartup : public test::SegmentStoreTest {
 protected:
  void SetUp() override {
    SegmentStoreTest::SetUp();
    fake_.env().read_settings = read_capture_settings;
    fake_.env().flush_open_segment = [this](const EndedBy& reason) {
      return flush_open_segment_for_stop(app, reason);
    };
    fake_.hold_sleepers();
  }
  void TearDown() override {
    (void)pause_capture_supervisor(app, CapturePausedReason::Stopped, std::nullopt);
    SegmentStoreTest::TearDown();
  }

  void set(const std::string& key, const std::string& value) {
    auto db = db_write_lock(app);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(set_setting_value(**db, key, value).ok());
  }
  std::string setting(const std::string& key) {
    auto db = db_write_lock(app);
    return *get_setting_string(**db, key, "<none>");
  }
  void exec(const std::string& sql) { vesperly::test::exec_sql(app, sql); }

  // Waits for the start's snapshot row; false when it never came (well past the tools' limits).
  bool boot_snapshot_stored() {
    for (int i = 0; i < 600; ++i) {
      if (!stored_rows("SELECT 1 FROM desktop_boot_snapshot").empty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  FakeCapture fake_{app};
};

struct PreviousEnd {
  std::string name;
  std::string stored;
  std::string recovery_reason;
};

void PrintTo(const PreviousEnd& c, std::ostream* os) { *os << c.name; }

class StartAfter : public RuntimeStartup, public ::testing::WithParamInterface<PreviousEnd> {};

TEST_P(StartAfter, records_the_start_and_whether_the_previous_process_ended_cleanly) {
  set("lastProcessEndedCleanly", GetParam().stored);
  ASSERT_TRUE(initialize_runtime(app).ok());
  EXPECT_EQ(setting("lastProcessStartedAtMs"), std::to_string(fake_.now()));
  EXPECT_EQ(setting("lastProcessEndedCleanly"), "false");
  EXPECT_EQ(setting("lastRecoveryReason"), GetParam().recovery_reason);
  EXPECT_EQ(setting("lastLaunchAgentRestartAtMs"), "<none>");
  EXPECT_EQ(get_runtime_state(app), RuntimeState::Healthy);
  EXPECT_TRUE(read_capture_supervisor_status(app)->running);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, StartAfter,
    ::testing::Values(PreviousEnd{"clean_exit", "true", "none"}, PreviousEnd{"one", "1", "none"},
                      PreviousEnd{"crash", "false", "process_restarted_after_unclean_exit"},
                      PreviousEnd{"capitals", "TRUE", "process_restarted_after_unclean_exit"},
                      PreviousEnd{"title_case", "True", "process_restarted_after_unclean_exit"}),
    [](const auto& info) { return info.param.name; });

TEST_F(RuntimeStartup, the_background_agent_also_records_its_restart_time) {
  record_process_args({"vesperly", "--background"});
  ASSERT_TRUE(initialize_runtime(app).ok());
  EXPECT_EQ(setting("lastLaunchAgentRestartAtMs"), setting("lastProcessStartedAtMs"));
}

TEST_F(RuntimeStartup, a_second_call_repeats_everything_but_the_bookkeeping) {
  ASSERT_TRUE(initialize_runtime(app).ok());
  const std::string started = setting("lastProcessStartedAtMs");
  set("lastProcessEndedCleanly", "false");
  ASSERT_TRUE(pause_capture_supervisor(app, CapturePausedReason::Stopped, std::nullopt).ok());

  fake_.clock().advance_ms(5'000);
  ASSERT_TRUE(initialize_runtime(app).ok());
  EXPECT_EQ(setting("lastProcessStartedAtMs"), started);
  EXPECT_EQ(setting("lastRecoveryReason"), "none");
  EXPECT_TRUE(read_capture_supervisor_status(app)->running);  // reconciled again
}

// The tray and the first tick come after the start: no system tool may stand in their way, while
// the boot snapshot is still built and stored beside them.
TEST_F(RuntimeStartup, the_start_runs_no_system_tool_on_its_own_path) {
  install_boot_snapshot_rebuilder_for_views(app);
  std::vector<std::string> on_start_path;
  {
    ToolStandIn watch([&](const std::string& program, const std::vector<std::string>&) {
      on_start_path.push_back(program);
      return std::optional<CommandOutput>();
    });
    ASSERT_TRUE(initialize_runtime(app).ok());
  }
  EXPECT_EQ(on_start_path, std::vector<std::string>{});
  EXPECT_TRUE(boot_snapshot_stored());
}

// With a hung osascript the start-up snapshot costs one short time-out: the probes that would
// ask it again are not started.
TEST_F(RuntimeStartup, a_hung_tool_costs_the_start_up_snapshot_one_short_time_out) {
  set("trackingEnabled", "false");
  install_boot_snapshot_rebuilder_for_views(app);
  fake_.env().tool_limits = {std::chrono::milliseconds(500), std::chrono::seconds(5)};
  home.set_faults({{"osascript", {{"sleep_ms", 60'000}}}});
  ASSERT_TRUE(initialize_runtime(app).ok());
  EXPECT_TRUE(boot_snapshot_stored());
  EXPECT_EQ(home.calls_of("osascript").size(), 1u);
}

TEST_F(RuntimeStartup, tracking_off_keeps_the_supervisor_stopped) {
  set("trackingEnabled", "false");
  ASSERT_TRUE(initialize_runtime(app).ok());
  auto status = read_capture_supervisor_status(app);
  EXPECT_FALSE(status->running);
  EXPECT_EQ(status->paused_reason, CapturePausedReason::TrackingDisabled);
}

TEST_F(RuntimeStartup, quitting_with_an_open_segment_stores_one_app_exit_block_and_a_clean_end) {
  start_writer();
  ASSERT_TRUE(initialize_runtime(app).ok());
  OpenSegment segment;
  segment.signature = "app|notes";
  segment.source_type = "app";
  segment.app_name = "Notes";
  segment.capture_level = "deep_context";
  segment.started_at_ms = fake_.now() - 120'000;
  segment.last_seen_at_ms = fake_.now();
  **open_segment_slot(app).lock("test") = segment;

  ASSERT_TRUE(app_exit(app).ok());
  EXPECT_EQ(get_runtime_state(app), RuntimeState::ShuttingDown);
  EXPECT_EQ(setting("lastProcessEndedCleanly"), "true");
  auto blocks = stored_rows("SELECT app_name, ended_by FROM activity_blocks_local");
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0], (json{{"app_name", "Notes"}, {"ended_by", "app_exit"}}));
  EXPECT_FALSE(read_capture_supervisor_status(app)->running);
}

TEST_F(RuntimeStartup, a_failed_stop_at_quit_leaves_the_end_unclean) {
  ASSERT_TRUE(initialize_runtime(app).ok());
  fake_.env().flush_open_segment = [](const EndedBy&) -> Status {
    return Error{"flush segment lock: poisoned lock: another task failed inside"};
  };
  auto exited = app_exit(app);
  ASSERT_FALSE(exited.ok());
  EXPECT_EQ(exited.error(), "flush segment lock: poisoned lock: another task failed inside");
  EXPECT_EQ(get_runtime_state(app), RuntimeState::ShuttingDown);
  EXPECT_EQ(setting("lastProcessEndedCleanly"), "false");
}

// Blocks the writer could not commit (a full disk) are lost with the process: no clean end.
TEST_F(RuntimeStartup, quitting_while_the_writer_holds_uncommitted_operations_is_no_clean_end) {
  ASSERT_TRUE(initialize_runtime(app).ok());
  set_write_queue_failure(
      app,
      std::string(
          "write queue: commit failed (database or disk is full); 3 operations kept and retried"));
  EXPECT_EQ(read_capture_supervisor_status(app)->last_error,
            "write queue: commit failed (database or disk is full); 3 operations kept and "
            "retried");
  auto exited = app_exit(app);
  set_write_queue_failure(app, std::nullopt);
  ASSERT_FALSE(exited.ok());
  EXPECT_EQ(exited.error(),
            "app_exit: write queue: commit failed (database or disk is full); 3 operations kept "
            "and retried");
  EXPECT_EQ(setting("lastProcessEndedCleanly"), "false");
}

class IconWarmUp : public RuntimeStartup {
 protected:
  void SetUp() override {
    RuntimeStartup::SetUp();
    auto [tx, rx] = make_channel<IconRequest>(kIconQueueCapacity);
    queue_ = std::move(rx);
    icons_.set_request_sender(std::move(tx));
  }
  void block(const std::string& id, int64_t started_at, const std::string& app_sql) {
    exec(
        "INSERT INTO activity_blocks_local(local_block_id, started_at_ms, ended_at_ms, "
        "duration_minutes, source_type, app_name, capture_level, created_at_ms) VALUES('" +
        id + "', " + std::to_string(started_at) + ", 0, 1, 'app', " + app_sql +
        ", 'deep_context', 1)");
  }
  std::vector<std::string> queued() {
    std::vector<std::string> names;
    while (auto r = queue_.try_recv()) names.push_back(r->app_name);
    return names;
  }

  test::FakeClock clock_{1'000};
  IconRequests icons_{clock_};
  Receiver<IconRequest> queue_;
};

TEST_F(IconWarmUp, asks_for_the_50_most_recently_used_names_each_once_newest_first) {
  // App 0 .. App 59, each used twice; App 0's newest use is the latest of all.
  for (int i = 0; i < 60; ++i) {
    block("early" + std::to_string(i), 1'000 + i, "'App " + std::to_string(i) + "'");
    block("late" + std::to_string(i), 100'000 - i, "'App " + std::to_string(i) + "'");
  }
  block("nameless", 200'000, "NULL");
  exec("INSERT INTO icon_cache VALUES('app:app1', 'data:app1', 1)");

  warm_up_recent_app_icons(app, icons_);
  std::vector<std::string> expected;
  for (int i = 0; i < 50; ++i) {
    if (i != 1) expected.push_back("App " + std::to_string(i));
  }
  EXPECT_EQ(queued(), expected);
  EXPECT_EQ(icons_.cached_url("app:app1"), "data:app1");
}

}  // namespace
}  // namespace vesperly
