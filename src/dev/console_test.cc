// The developer console as a developer meets it: the built vesperly-dev run in a temporary home
// (its exit code, what it prints where), and the scenario start run from several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "capture/core/capture_lock.h"
#include "dev/scenario_start.h"
#include "platform/command_runner.h"
#include "platform/own_program.h"
#include "testing/temp_home.h"

namespace vesperly::dev {
namespace {

using namespace std::chrono_literals;

CommandOutput console(const std::vector<std::string>& args) {
  Result<CommandOutput> ran =
      run_command(beside_own_program(VESPERLY_DEV_PROGRAM).string(), args, {.timeout = 60s});
  EXPECT_TRUE(ran.ok()) << (ran.ok() ? "" : ran.error());
  return ran.ok() ? *ran : CommandOutput{};
}

TEST(Console, arguments_are_answered_with_the_right_exit_code_and_stream) {
  test::TempHome home;
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    const char* out;  // a text standard output holds, or "" for empty
    const char* err;  // a text standard error holds, or "" for empty
  };
  const Case cases[] = {
      {{"--help"}, 0, "usage: vesperly-dev COMMAND", ""},
      {{"-h"}, 0, "usage: vesperly-dev COMMAND", ""},
      {{"no-such-command"}, 2, "", "unknown command 'no-such-command'"},
      {{"invoke", "get_window_label", "{bad"}, 2, "",
       "the arguments are not a JSON object: {bad"},
      {{"invoke", "get_window_label", "[7]"}, 2, "", "the arguments are not a JSON object: [7]"},
      // A normal end says nothing of the threads it stopped.
      {{"invoke", "get_window_label"}, 0, "\"main\"\n", ""},
      {{"sql", "SELECT 1 AS a; SELECT 2 AS b;"}, 0, "{\"a\":1}\n{\"b\":2}\n", ""},
      {{"sql", "SELECT 1 AS a; SELECT nope FROM missing"}, 1, "",
       "statement 2: no such table: missing"},
  };
  for (const Case& c : cases) {
    const std::string shown = nlohmann::json(c.args).dump();
    CommandOutput out = console(c.args);
    EXPECT_EQ(out.exit_code, c.exit_code) << shown << "\n" << out.stderr_text;
    if (*c.out == '\0') {
      EXPECT_EQ(out.stdout_text, "") << shown;
    } else {
      EXPECT_NE(out.stdout_text.find(c.out), std::string::npos) << shown << "\n" << out.stdout_text;
    }
    if (*c.err == '\0') {
      EXPECT_EQ(out.stderr_text, "") << shown;
    } else {
      EXPECT_NE(out.stderr_text.find(c.err), std::string::npos) << shown << "\n" << out.stderr_text;
    }
  }
}

std::filesystem::path write_scenario(const test::TempHome& home, const std::string& name) {
  home.write_file(name + ".json", R"({"description":"d","steps":[{"at":0,"label":"start"}]})");
  return home.home() / (name + ".json");
}

// A capture refused for the lock must leave the running capture's scenario alone.
TEST(Console, a_second_capture_is_refused_before_it_touches_the_scenario) {
  test::TempHome home;
  const std::filesystem::path first = write_scenario(home, "first");
  const std::filesystem::path second = write_scenario(home, "second");
  ASSERT_TRUE(start_scenario(first, 1'000).ok());
  AppHandle running;
  ASSERT_TRUE(hold_capture_lock(running).ok());
  CommandOutput out = console({"capture", "--ticks", "1", "--scenario", second.string()});
  EXPECT_EQ(out.exit_code, 1) << out.stdout_text << out.stderr_text;
  EXPECT_NE(out.stderr_text.find("capture_lock: another Vesperly process is already capturing"),
            std::string::npos)
      << out.stderr_text;
  auto desktop = nlohmann::json::parse(home.read_file("macsim/desktop.json"));
  EXPECT_EQ(desktop["scenario"], first.string());
  EXPECT_EQ(desktop["scenarioStartedAtMs"], 1'000);
  running.stop();
}

TEST(ScenarioStart, starts_at_once_each_write_a_whole_desktop_and_leave_nothing_aside) {
  test::TempHome home;
  home.write_file("macsim/desktop.json", R"({"apps":["kept"]})");
  const std::filesystem::path file = write_scenario(home, "s");
  std::atomic<int> failures{0};
  std::vector<std::thread> starters;
  for (int t = 0; t < 8; ++t) {
    starters.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        if (!start_scenario(file, t * 1000 + i).ok()) ++failures;
      }
    });
  }
  for (auto& s : starters) s.join();
  EXPECT_EQ(failures.load(), 0);
  auto desktop = nlohmann::json::parse(home.read_file("macsim/desktop.json"));
  EXPECT_EQ(desktop["apps"], nlohmann::json::array({"kept"}));
  EXPECT_EQ(desktop["scenario"], file.string());
  for (const auto& entry : std::filesystem::directory_iterator(home.macsim_home())) {
    EXPECT_EQ(entry.path().filename().string().find("desktop.json.tmp"), std::string::npos)
        << entry.path();
  }
}

}  // namespace
}  // namespace vesperly::dev
