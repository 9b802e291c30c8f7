#include "app/setup.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "commands/system_services.h"
#include "shell/tray.h"
#include "shell/tray_icon.h"
#include "testing/fake_clock.h"
#include "testing/shell_test_fixture_test_support.h"
#include "testing/temp_home.h"
#include "views/runtime_diagnostics.h"

namespace vesperly {
namespace {

// Records every step that runs and every start function that is called.
struct StepLog {
  std::vector<std::string> steps;
  std::vector<std::string> calls;
  std::shared_ptr<Guarded<bool>> bridge_flag;

  SetupSteps table() {
    SetupSteps s;
    auto call = [this](const char* name) {
      return [this, name](const AppHandle&) {
        calls.push_back(name);
        return Status(Ok());
      };
    };
    s.start_icon_worker = call("icon-enrichment");
    s.start_app_bundle_index = call("app-bundle-index");
    s.start_projection = call("projection");
    s.start_analytics = call("analytics");
    s.store_bridge_secret = [this](const AppHandle&) { calls.push_back("bridge-secret"); };
    s.start_bridge = [this](const AppHandle&, BridgeControlState control) {
      calls.push_back("bridge");
      bridge_flag = control.stop;
      return Status(Ok());
    };
    s.write_native_messaging_manifests = [this](const AppHandle&) {
      calls.push_back("native-messaging");
    };
    s.on_step = [this](const std::string& step) { steps.push_back(step); };
    return s;
  }
};

class SetupTest : public test::ShellTest {};

// The parts still made on first use are those only their own unit names; every part a header
// names is made by the set-up, before the steps run.
TEST_F(SetupTest, makes_every_part_a_header_names_before_its_steps_run) {
  StepLog log;
  ASSERT_TRUE(setup_app(app, log.table()).ok());
  for (const std::string& part : app.runtime().late_parts()) {
    EXPECT_NE(part.find("(anonymous namespace)"), std::string::npos) << part;
  }
}

// Parts defined inside their own unit are made by the set-up too, through the unit's installer:
// nothing the steps touch after the seal is made late.
TEST_F(SetupTest, leaves_no_part_to_be_made_after_the_seal) {
  StepLog log;
  ASSERT_TRUE(setup_app(app, log.table()).ok());
  EXPECT_EQ(app.runtime().late_parts(), std::vector<std::string>{});
}

TEST_F(SetupTest, runs_every_step_in_order_and_opens_main) {
  StepLog log;
  ASSERT_TRUE(setup_app(app, log.table()).ok());
  EXPECT_EQ(log.steps, std::vector<std::string>(std::begin(kSetupStepNames),
                                                std::end(kSetupStepNames)));
  EXPECT_EQ(log.calls, (std::vector<std::string>{"icon-enrichment", "app-bundle-index",
                                                 "projection", "analytics", "bridge-secret",
                                                 "bridge", "native-messaging"}));
  // The bridge got the flag that the registered control raises.
  auto control = app.find<BridgeControlState>();
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(control->stop, log.bridge_flag);
  ASSERT_NE(platform->tray, nullptr);
  EXPECT_EQ(platform->tray->options.id, "vesperly-tray");
  EXPECT_EQ(platform->tray->options.tooltip, "Vesperly Agent Status");
  EXPECT_TRUE(platform->tray->options.image_is_template);
  EXPECT_FALSE(platform->tray->options.menu_on_left_click);
  EXPECT_EQ(platform->tray->entries.size(), 8u);
  ASSERT_NE(platform->fake_window("main"), nullptr);
  EXPECT_TRUE(platform->fake_window("main")->visible);
  EXPECT_NE(setting("lastProcessStartedAtMs"), "<none>");
}

struct PartsCase {
  const char* name;
  ProgramParts parts;
  std::vector<std::string> steps;
};

class ProgramPartsTest : public test::ShellTest,
                         public ::testing::WithParamInterface<PartsCase> {};

// The console's commands and the tests' runtimes run fewer threads than the program, never
// fewer services: a page command answers the same in every one of them.
TEST_P(ProgramPartsTest, start_only_their_parts_but_every_service) {
  StepLog log;
  ASSERT_TRUE(assemble_program(app, GetParam().parts, log.table()).ok());
  EXPECT_EQ(log.steps, GetParam().steps);
  EXPECT_TRUE(system_services(app, "get_launch_at_login").ok());
  // The start time was taken at set-up, not by the diagnostics' first reader.
  const int64_t read_at = system_clock().now_ms() + 60'000;
  EXPECT_LT(runtime_started_at_ms(app, test::FakeClock(read_at)), read_at);
  EXPECT_EQ(platform->tray != nullptr, GetParam().parts.shell);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ProgramPartsTest,
    ::testing::Values(
        PartsCase{"invoke", {false, false, false, false}, {"event-bus", "write-queue"}},
        PartsCase{"capture",
                  {true, false, false, false},
                  {"event-bus", "write-queue", "initialize-runtime", "watchdog"}},
        PartsCase{"bridge",
                  {false, false, true, false},
                  {"event-bus", "write-queue", "bridge-secret", "bridge", "native-messaging"}},
        PartsCase{"desktop",
                  {},
                  std::vector<std::string>(std::begin(kSetupStepNames),
                                           std::end(kSetupStepNames))}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SetupTest, missing_start_functions_are_logged_and_skipped) {
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(setup_app(app, SetupSteps{}).ok());
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[setup] bridge: not wired\n"), std::string::npos);
  EXPECT_LT(log.find("[setup] event-bus\n"), log.find("[setup] initialize-runtime\n"));
  EXPECT_LT(log.find("[setup] initialize-runtime\n"), log.find("[setup] bridge\n"));
  EXPECT_LT(log.find("[setup] tray\n"), log.find("[setup] main-window\n"));
}

TEST(SetupFailure, a_failed_runtime_start_ends_before_the_bridge_and_the_tray) {
  test::TempHome home;
  // A store file holding bytes that are not a database, and no passphrase for it: the runtime
  // start refuses to open it (and never makes it a new passphrase).
  std::filesystem::create_directories(home.app_data_dir());
  std::ofstream(home.app_data_dir() / "vesperly-agent.sqlite3") << std::string(8192, 'x');
  AppHandle app;
  RuntimeStopGuard stop_at_end(app);
  register_managed_states(app, false);
  auto platform = std::make_shared<test::FakePlatform>();
  install_shell_platform(app, platform);
  StepLog log;
  auto result = setup_app(app, log.table());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().rfind("db_", 0), 0u) << result.error();
  EXPECT_EQ(log.steps.back(), "initialize-runtime");
  EXPECT_EQ(log.calls, (std::vector<std::string>{"icon-enrichment", "app-bundle-index"}));
  EXPECT_EQ(app.find<BridgeControlState>(), nullptr);
  EXPECT_EQ(platform->tray, nullptr);
  EXPECT_TRUE(platform->created.empty());
}

TEST_F(SetupTest, an_existing_tray_keeps_its_menu_and_icon) {
  ASSERT_TRUE(platform->create_tray({kTrayId, "old", std::nullopt, true, false}).ok());
  StepLog log;
  ASSERT_TRUE(setup_app(app, log.table()).ok());
  EXPECT_TRUE(platform->tray->entries.empty());
  EXPECT_FALSE(platform->tray->image.has_value());
}

TEST_F(SetupTest, a_tray_failure_ends_the_set_up_with_its_text) {
  platform->fail_tray = true;
  auto result = setup_app(app, StepLog().table());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "tray failed");
  EXPECT_TRUE(platform->created.empty());
}

struct AgentStart {
  const char* name;
  const char* tracking;
  const char* private_mode;
  TrayState tray;
};

class AgentSetupTest : public test::ShellTest,
                       public ::testing::WithParamInterface<AgentStart> {
 protected:
  bool background() const override { return true; }
};

TEST_P(AgentSetupTest, opens_no_window_and_starts_the_tray_from_the_stored_settings) {
  set_setting("trackingEnabled", GetParam().tracking);
  set_setting("privateMode", GetParam().private_mode);
  ASSERT_TRUE(setup_app(app, SetupSteps{}).ok());
  EXPECT_TRUE(platform->created.empty());
  ASSERT_NE(platform->tray, nullptr);
  EXPECT_EQ(snapshot_tray_state(app), GetParam().tray);
  EXPECT_EQ(platform->tray->entries[4].text, GetParam().tray.toggle_tracking_label);
  EXPECT_EQ(platform->tray->image->rgba, render_tray_icon(GetParam().tray.visual_state).rgba);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, AgentSetupTest,
    ::testing::Values(
        AgentStart{"paused", "false", "false",
                   {"paused", "Tracking Paused \u00b7 Sync Idle", "Resume Tracking"}},
        AgentStart{"private", "true", "true",
                   {"private", "Private Mode \u00b7 Sync Idle", "Resume Tracking"}},
        AgentStart{"running", "true", "false", default_tray_state()}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vesperly
