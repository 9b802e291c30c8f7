// The scenario player: the simulated desktop follows a scenario's timeline from the time it was
// started, so a test sets the start in the past to jump to any step without waiting.

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/command_runner.h"
#include "platform/own_program.h"
#include "testing/temp_home.h"

namespace vesperly::macsim {
namespace {

using nlohmann::json;

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string working_session() {
  return (beside_own_program(VESPERLY_SCENARIO_DIR) / "working-session.json").string();
}

const std::string kFrontScript =
    "tell application \"System Events\" to tell first application process whose frontmost is "
    "true to return (name as text) & linefeed & (unix id as text) & linefeed & (bundle "
    "identifier as text)";
const std::string kChromeTab =
    "tell application \"Google Chrome\" to if (count of windows) > 0 then return (URL of active "
    "tab of front window) & linefeed & (title of active tab of front window)";
const std::string kLockScript =
    "use framework \"ApplicationServices\"\nset d to current application's "
    "CGSessionCopyCurrentDictionary() as record";

class ScenarioPlayer : public ::testing::Test {
 protected:
  // Starts `scenario` (a path, or a file of the home's simulator folder) as if `seconds` ago,
  // with `base` as the desktop its steps patch.
  void start(const std::string& scenario, double seconds, json base = json::object()) {
    base["scenario"] = scenario;
    base["scenarioStartedAtMs"] = now_ms() - static_cast<int64_t>(seconds * 1000);
    home_.write_file("macsim/desktop.json", base.dump());
  }
  CommandOutput run(const std::string& tool, const std::vector<std::string>& args) {
    auto out = run_command(tool, args);
    EXPECT_TRUE(out.ok()) << out.error();
    return out.ok() ? *out : CommandOutput{};
  }
  std::string first_line(const std::string& tool, const std::vector<std::string>& args) {
    const std::string out = run(tool, args).stdout_text;
    return out.substr(0, out.find('\n'));
  }
  std::string front() { return first_line("osascript", {"-e", kFrontScript}); }

  test::TempHome home_;
};

TEST_F(ScenarioPlayer, the_working_session_answers_each_step_at_its_offset) {
  const std::string session = working_session();
  struct Case {
    double at_seconds;
    std::string front;
    std::string chrome_url;
    std::string idle_line;
    std::string locked;
    bool microphone;
  };
  const std::string review = "https://github.com/orbit-labs/orbit-api/pull/42";
  const std::string docs = "https://developer.mozilla.org/en-US/docs/Web/API/Fetch_API/Using_Fetch";
  const std::vector<Case> cases = {
      {5, "Zed", review, "    \"HIDIdleTime\" = 2000000000", "0", false},
      {20, "Google Chrome", review, "    \"HIDIdleTime\" = 2000000000", "0", false},
      {33, "Google Chrome", docs, "    \"HIDIdleTime\" = 2000000000", "0", false},
      {45, "Slack", docs, "    \"HIDIdleTime\" = 2000000000", "0", false},
      {60, "zoom.us", docs, "    \"HIDIdleTime\" = 2000000000", "0", true},
      {77, "Zed", docs, "    \"HIDIdleTime\" = 2000000000", "0", false},
      {86, "Zed", docs, "    \"HIDIdleTime\" = 120000000000", "0", false},
      {103, "Zed", docs, "    \"HIDIdleTime\" = 330000000000", "0", false},
      {117, "Zed", docs, "    \"HIDIdleTime\" = 8000000000", "1", false},
      // After the last step the session stays as it ended.
      {600, "Zed", docs, "    \"HIDIdleTime\" = 1000000000", "0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at_seconds);
    start(session, c.at_seconds);
    EXPECT_EQ(front(), c.front);
    EXPECT_EQ(first_line("osascript", {"-e", kChromeTab}), c.chrome_url);
    const std::string idle = run("ioreg", {"-c", "IOHIDSystem"}).stdout_text;
    EXPECT_NE(idle.find(c.idle_line + "\n"), std::string::npos) << idle;
    EXPECT_EQ(first_line("osascript", {"-e", kLockScript}), c.locked);
    const std::string audio = run("ioreg", {"-r", "-c", "IOAudioDevice", "-d", "3"}).stdout_text;
    EXPECT_EQ(audio.find("\"IOAudioEngineState\" = 1") != std::string::npos, c.microphone);
    // The camera daemon runs only during the call.
    EXPECT_EQ(run("pgrep", {"-x", "VDCAssistant"}).exit_code, c.microphone ? 0 : 1);
  }
}

TEST_F(ScenarioPlayer, the_editor_works_in_the_users_repository) {
  start(working_session(), 1);
  const std::string repo = home_.home().string() + "/src/orbit-api";
  EXPECT_EQ(run("lsof", {"-a", "-d", "cwd", "-p", "412", "-Fn"}).stdout_text,
            "p412\nfcwd\nn" + repo + "\n");
  EXPECT_EQ(run("osascript", {"-e", "value of attribute \"AXDocument\""}).stdout_text,
            repo + "/src/server.ts\n");
}

// A small timeline: processes patched by name, a member removed by null, the front switched.
const json kTimeline = {
    {"steps",
     {{{"at", 10},
       {"desktop",
        {{"processes",
          {{"Notes", {{"pid", 7}, {"document", "~/notes.txt"}}},
           {"Mail", {{"pid", 8}, {"bundleId", "com.apple.mail"}}}}},
         {"idleSeconds", nullptr}}},
       {"front", "Notes"}},
      {{"at", 20.5}, {"desktop", {{"processes", {{"Notes", nullptr}}}}}, {"front", "Mail"}}}}};

TEST_F(ScenarioPlayer, steps_patch_the_desktop_the_file_holds) {
  home_.write_file("macsim/timeline.json", kTimeline.dump());
  const json base = {{"processes", {{{"pid", 3}, {"name", "Finder"}, {"frontmost", true}}}},
                     {"idleSeconds", 40},
                     {"uid", 502}};
  auto idle = [&] { return run("ioreg", {"-c", "IOHIDSystem"}).stdout_text; };

  // Before the first step: the file's own desktop.
  start("timeline.json", 5, base);
  EXPECT_EQ(front(), "Finder");
  EXPECT_NE(idle().find("\"HIDIdleTime\" = 40000000000\n"), std::string::npos);

  start("timeline.json", 12, base);
  EXPECT_EQ(front(), "Notes");
  EXPECT_NE(idle().find("\"HIDIdleTime\" = 0\n"), std::string::npos);
  EXPECT_EQ(run("osascript", {"-e", "value of attribute \"AXDocument\""}).stdout_text,
            home_.home().string() + "/notes.txt\n");
  EXPECT_EQ(run("pgrep", {"-x", "Finder"}).stdout_text, "3\n");
  // Members no step touches stay, for every tool.
  EXPECT_EQ(run("id", {"-u"}).stdout_text, "502\n");

  // A step at a fraction of a second: a second before it the first step still holds (a wide
  // margin, since a sanitised simulator takes a while to start).
  start("timeline.json", 19.5, base);
  EXPECT_EQ(front(), "Notes");
  start("timeline.json", 21, base);
  EXPECT_EQ(front(), "Mail");
  EXPECT_EQ(run("pgrep", {"-x", "Notes"}).exit_code, 1);
  EXPECT_EQ(run("ps", {"-axo", "pid=,ppid="}).stdout_text, "    3     1\n    8     1\n");
}

TEST_F(ScenarioPlayer, a_broken_scenario_names_its_fault) {
  struct Case {
    const char* name;
    json desktop;
    json scenario;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"no start time",
       {{"scenario", "s.json"}},
       kTimeline,
       "desktop.json: a scenario needs scenarioStartedAtMs (an integer)"},
      {"missing file",
       {{"scenario", "none.json"}, {"scenarioStartedAtMs", 0}},
       kTimeline,
       "none.json: no such file"},
      {"steps out of order",
       {{"scenario", "s.json"}, {"scenarioStartedAtMs", 0}},
       {{"steps", {{{"at", 5}}, {{"at", 4}}}}},
       "s.json: steps[1].at is earlier than the step before it"},
      {"front names nobody",
       {{"scenario", "s.json"}, {"scenarioStartedAtMs", 0}},
       {{"steps", {{{"at", 0}, {"front", "Ghost"}}}}},
       "s.json: steps[0].front names no process: Ghost"},
      {"a later step that is not yet played is still checked",
       {{"scenario", "s.json"}, {"scenarioStartedAtMs", now_ms()}},
       {{"steps", {{{"at", 0}}, {{"at", "soon"}}}}},
       "s.json: steps[1].at must be a number of seconds, 0 or more"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    home_.write_file("macsim/s.json", c.scenario.dump());
    home_.write_file("macsim/desktop.json", c.desktop.dump());
    const CommandOutput out = run("ioreg", {"-c", "IOHIDSystem"});
    EXPECT_EQ(out.exit_code, 1);
    EXPECT_EQ(out.stdout_text, "");
    EXPECT_NE(out.stderr_text.find(c.error), std::string::npos) << out.stderr_text;
  }
}

}  // namespace
}  // namespace vesperly::macsim
