#include "shell/run_events.h"

#include <gtest/gtest.h>

#include "bridge/extension_state.h"
#include "shell/shell_state.h"
#include "testing/shell_test_fixture_test_support.h"
#include "store/write_queue.h"
#include "views/runtime_startup.h"

namespace vesperly {
namespace {

class RunEventsTest : public test::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    start_writer();
    app.manage(control);
  }
  bool bridge_stopped() { return **control->stop->lock("t"); }
  std::shared_ptr<BridgeControlState> control = std::make_shared<BridgeControlState>();
};

struct RefusedCase {
  const char* name;
  std::optional<int> code;
};

class RefusedExit : public RunEventsTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedExit, keeps_the_program_running_without_a_clean_exit_record) {
  ASSERT_TRUE(initialize_runtime(app).ok());
  EXPECT_FALSE(handle_run_event(app, ExitRequest{GetParam().code}));
  EXPECT_EQ(setting("lastProcessEndedCleanly"), "false");
  EXPECT_FALSE(bridge_stopped());
}

INSTANTIATE_TEST_SUITE_P(Codes, RefusedExit,
                         ::testing::Values(RefusedCase{"no_code", std::nullopt},
                                           RefusedCase{"code_zero", 0},
                                           RefusedCase{"code_one", 1},
                                           RefusedCase{"below_restart", 2147483646}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunEventsTest, restart_code_proceeds_without_the_quit_sequence) {
  ASSERT_TRUE(initialize_runtime(app).ok());
  EXPECT_TRUE(handle_run_event(app, ExitRequest{kRestartExitCode}));
  EXPECT_EQ(setting("lastProcessEndedCleanly"), "false");
}

TEST_F(RunEventsTest, restart_preparation_commits_queued_writes_and_stops_the_bridge) {
  ASSERT_TRUE(initialize_runtime(app).ok());
  enqueue_write_op(app, WriteOp{SetSetting{SettingKey::kLastRecoveryReason, "kept"}});
  prepare_restart(app);
  auto db = db_read_lock(app);
  ASSERT_TRUE(db.ok());
  EXPECT_EQ(*get_setting_string(**db, SettingKey::kLastRecoveryReason), "kept");
  EXPECT_TRUE(bridge_stopped());
}

TEST_F(RunEventsTest, tray_quit_records_a_clean_exit_and_asks_for_code_zero) {
  ASSERT_TRUE(initialize_runtime(app).ok());
  tray_quit(app);
  EXPECT_TRUE(app.find<AppRuntimeFlags>()->quitting.load());
  EXPECT_EQ(setting("lastProcessEndedCleanly"), "true");
  EXPECT_TRUE(bridge_stopped());
  EXPECT_EQ(platform->exit_requests, (std::vector<std::optional<int>>{0}));
  EXPECT_FALSE(platform->exited_with.has_value());
  // The loop's exit request then proceeds, running the sequence a second time.
  EXPECT_TRUE(handle_run_event(app, ExitRequest{0}));
  EXPECT_TRUE(handle_run_event(app, ExitRequest{std::nullopt}));
}

// What the bridge answered "accepted" is only in memory until a drain: each way out stores it.
TEST_F(RunEventsTest, every_way_out_stores_the_extension_blocks_still_in_the_buffer) {
  ASSERT_TRUE(initialize_runtime(app).ok());
  const std::pair<const char*, void (*)(const AppHandle&)> ways[] = {
      {"quit", run_quit_sequence}, {"restart", prepare_restart}};
  for (const auto& [name, way_out] : ways) {
    BufferedExtensionBlock block;
    block.local_block_id = std::string("ext-") + name;
    block.started_at_ms = 1'700'000'000'000;
    block.ended_at_ms = block.started_at_ms + 60'000;
    block.title = "Docs";
    block.duration_minutes = 1.0;
    append_extension_blocks(extension_state(app), {block});
    way_out(app);
    auto db = db_read_lock(app);
    ASSERT_TRUE(db.ok());
    auto stmt = (**db).prepare("SELECT COUNT(*) FROM activity_blocks_local WHERE local_block_id = ?1");
    ASSERT_TRUE(stmt.ok());
    ASSERT_TRUE(stmt->bind_text(1, block.local_block_id).ok());
    ASSERT_TRUE(stmt->step().ok());
    EXPECT_EQ(stmt->column_int64(0), 1) << name;
  }
}

TEST_F(RunEventsTest, tray_quit_ends_the_process_when_the_loop_cannot_take_the_request) {
  platform->refuse_exit_requests = true;
  tray_quit(app);
  EXPECT_EQ(platform->exited_with, 0);
}

}  // namespace
}  // namespace vesperly
