// Smoke tests of the real program under Xvfb with a session bus and a StatusNotifier watcher
// (scripts/lib/with_display.sh), driven through the test build's control socket: its launches,
// set-up, quit and restart. The pages' cases are in desktop_program_pages_test.cc, the processes
// beside it in desktop_program_processes_test.cc.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/own_program.h"
#include "testing/desktop_program_fixture.h"

namespace vesperly {
namespace {

using test::json;
using namespace std::chrono_literals;

TEST_F(DesktopProgramTest, a_second_background_launch_ends_at_once_and_the_first_runs_on) {
  program.start({"--background"});
  EXPECT_TRUE(program.windows().empty());
  // The second launch only hands its arguments over; the limit guards against a hang (timing
  // itself is for the benchmarks, and a loaded machine loads the GUI libraries slowly).
  EXPECT_EQ(program.launch_again({"--background"}, 10s), 0);
  EXPECT_TRUE(program.request({{"op", "ping"}}).value("ok", false));
  EXPECT_TRUE(program.windows().empty());  // the agent's second launch shows nothing
  // A plain second launch brings main forward.
  EXPECT_EQ(program.launch_again({}, 10s), 0);
  EXPECT_TRUE(program.eventually("main", "window.__VESPERLY_WINDOW_LABEL__", "main"));
  EXPECT_EQ(program.window_visible("main"), true);
  quit();
}

class InteractiveOption : public DesktopProgramTest,
                          public ::testing::WithParamInterface<const char*> {};

TEST_P(InteractiveOption, starts_with_the_main_window) {
  program.start({GetParam()});
  EXPECT_TRUE(program.eventually("main", "window.__VESPERLY_WINDOW_LABEL__", "main"));
  EXPECT_EQ(program.window_visible("main"), true);
  quit();
}

INSTANTIATE_TEST_SUITE_P(Options, InteractiveOption,
                         ::testing::Values("--Background", "-background", "--background=1"));

TEST_F(DesktopProgramTest, set_up_runs_in_order_and_exit_requests_without_quit_are_refused) {
  program.start();
  ASSERT_TRUE(program.eventually_logged("[setup] main-window\n")) << program.stderr_text();
  const std::string log = program.stderr_text();
  size_t at = 0;
  for (const char* step : {"event-bus", "write-queue", "icon-enrichment", "app-bundle-index",
                           "initialize-runtime", "watchdog", "projection", "analytics",
                           "bridge-secret", "bridge", "native-messaging", "tray", "main-window"}) {
    const size_t found = log.find("[setup] " + std::string(step) + "\n", at);
    ASSERT_NE(found, std::string::npos) << step << "\n" << log;
    at = found;
  }
  for (json code : {json(nullptr), json(0), json(1)}) {
    program.request({{"op", "exit-request"}, {"code", code}});
  }
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(program.wait_for_exit_code(0ms).has_value());
  EXPECT_TRUE(program.request({{"op", "ping"}}).value("ok", false));
  EXPECT_EQ(setting("lastProcessEndedCleanly"), "false");
  quit();
  EXPECT_EQ(setting("lastProcessEndedCleanly"), "true");
}

TEST_F(DesktopProgramTest, quit_stores_the_open_segment_and_records_a_clean_exit) {
  track_an_editor();
  program.start({"--background"});
  // Capture runs against the simulated desktop until the first tick has an open segment.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (count("SELECT COUNT(*) FROM open_activity_segment") < 1 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(200ms);
  }
  ASSERT_GE(count("SELECT COUNT(*) FROM open_activity_segment"), 1) << program.stderr_text();
  quit();
  EXPECT_EQ(setting("lastProcessEndedCleanly"), "true");
  EXPECT_GE(count("SELECT COUNT(*) FROM activity_blocks_local"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM open_activity_segment"), 0);
}

struct StopSignalCase {
  const char* name;
  int number;
};

class StopSignal : public DesktopProgramTest,
                   public ::testing::WithParamInterface<StopSignalCase> {};

// Ctrl-C in a terminal, or the session ending, must not lose the open segment.
TEST_P(StopSignal, quits_as_the_tray_does) {
  write_setting("trackingEnabled", "true");
  write_text_edit_desktop();
  program.start({"--background"});
  wait_for_open_segment();
  ASSERT_EQ(tray_folders().size(), 1u);
  ASSERT_EQ(::kill(program.pid(), GetParam().number), 0);
  ASSERT_EQ(program.wait_for_exit_code(15s), 0) << program.stderr_text();
  EXPECT_NE(program.stderr_text().find(std::string("[quit] ") + GetParam().name + ": quitting"),
            std::string::npos);
  EXPECT_EQ(setting("lastProcessEndedCleanly"), "true");
  EXPECT_GE(count("SELECT COUNT(*) FROM activity_blocks_local"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM open_activity_segment"), 0);
  EXPECT_TRUE(tray_folders().empty());
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal,
                         ::testing::Values(StopSignalCase{"SIGTERM", SIGTERM},
                                           StopSignalCase{"SIGINT", SIGINT},
                                           StopSignalCase{"SIGHUP", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DesktopProgramTest, uptime_counts_from_the_start_and_the_tray_folder_goes_at_quit) {
  program.start({"--background"});
  // The set-up ran before the control socket answered; no page exists yet to read the
  // diagnostics, so only a start time taken at set-up covers this wait.
  const auto started = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(program.launch_again({}, 10s), 0);
  ASSERT_TRUE(program.eventually("main", "typeof window.__VESPERLY_IPC__", "object"));
  const json snapshot = invoke("main", "get_diagnostics_snapshot", "{}");
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - started)
                          .count();
  ASSERT_TRUE(snapshot.is_object()) << snapshot.dump();
  EXPECT_GE(snapshot.value("uptimeMs", int64_t{0}), waited - 1'000) << snapshot.dump();
  EXPECT_GE(snapshot.value("uptimeMs", int64_t{0}), 3'000) << snapshot.dump();
  EXPECT_EQ(tray_folders().size(), 1u);
  quit();
  EXPECT_TRUE(tray_folders().empty());
}

TEST_F(DesktopProgramTest, the_restart_code_runs_the_program_again_with_a_new_start_record) {
  program.start();
  ASSERT_TRUE(program.eventually("main", "typeof window.__VESPERLY_IPC__", "object"));
  const std::string first_start = setting("lastProcessStartedAtMs");
  const pid_t pid = program.pid();
  program.call("main", "window.__VESPERLY_IPC__.invoke('plugin:process|restart', {}); return 1;");
  // The next run's start record shows the program started again; only then is its control
  // socket the new one.
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (setting("lastProcessStartedAtMs") == first_start &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_NE(setting("lastProcessStartedAtMs"), first_start) << program.stderr_text();
  ASSERT_TRUE(program.connect_control(120s)) << program.stderr_text();
  EXPECT_EQ(program.request({{"op", "ping"}})["pid"], pid);  // re-executed in place
  EXPECT_TRUE(program.eventually("main", "window.__VESPERLY_WINDOW_LABEL__", "main"));
  // The restart skipped the clean-exit record, so the next start saw an unclean end.
  EXPECT_EQ(setting("lastRecoveryReason"), "process_restarted_after_unclean_exit");
  quit();
}

TEST_F(DesktopProgramTest, a_failed_set_up_ends_non_zero_with_its_reason) {
  std::filesystem::remove(home.app_data_dir() / "vesperly-agent.sqlite3");
  std::ofstream(home.app_data_dir() / "vesperly-agent.sqlite3") << std::string(8192, 'x');
  const pid_t pid = test::spawn({beside_own_program(VESPERLY_DESKTOP_TESTING).string()},
                                home.home() / "failed.log");
  const auto code = test::wait_for_exit(pid, 30s);
  ASSERT_TRUE(code.has_value());
  EXPECT_NE(*code, 0);
  std::ifstream in(home.home() / "failed.log");
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("Failed to setup app: "), std::string::npos) << log;
  EXPECT_EQ(log.find("[setup] bridge\n"), std::string::npos) << log;
}

// Every part the running program uses was made by its set-up: capturing, closing a block, the
// views' updates and a page reading them ask for none that the set-up left out.
TEST_F(DesktopProgramTest, the_running_program_makes_no_part_after_its_set_up) {
  track_an_editor();
  program.start();
  ASSERT_TRUE(program.eventually("main", "typeof window.__VESPERLY_IPC__", "object"));
  wait_for_open_segment();
  invoke("main", "flush_active_segment", "{args: {reason: 'manual'}}");
  ASSERT_GE(count("SELECT COUNT(*) FROM activity_blocks_local"), 1) << program.stderr_text();
  program.eval("main", "window.location.hash = '#/today'; 0");
  EXPECT_TRUE(
      program.eventually("main", "document.body.innerText.includes('TextEdit')", true, 30s));
  const json late = program.request({{"op", "late-parts"}});
  ASSERT_TRUE(late.value("ok", false)) << late.dump();
  EXPECT_EQ(late["parts"], json::array()) << late.dump();
  quit();
}

}  // namespace
}  // namespace vesperly
