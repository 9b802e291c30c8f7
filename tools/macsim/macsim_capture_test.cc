// The capture side's simulated tools, driven through their links with the product's own tool
// runner: the output lines and exit codes that the capture probes parse, from desktop.json.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/command_runner.h"
#include "testing/temp_home.h"

namespace vesperly::macsim {
namespace {

using nlohmann::json;

class CaptureTools : public ::testing::Test {
 protected:
  void desktop(const json& document) { home_.write_file("macsim/desktop.json", document.dump()); }
  CommandOutput run(const std::string& tool, const std::vector<std::string>& args) {
    auto out = run_command(tool, args);
    EXPECT_TRUE(out.ok()) << out.error();
    return out.ok() ? *out : CommandOutput{};
  }
  // The first output line that holds `marker`, or "".
  std::string line_with(const std::string& tool, const std::vector<std::string>& args,
                        const std::string& marker) {
    const std::string out = run(tool, args).stdout_text;
    size_t at = out.find(marker);
    if (at == std::string::npos) return "";
    size_t begin = out.rfind('\n', at);
    begin = begin == std::string::npos ? 0 : begin + 1;
    return out.substr(begin, out.find('\n', at) - begin);
  }
  std::string script(const std::string& text) { return run("osascript", {"-e", text}).stdout_text; }

  test::TempHome home_;
};

TEST_F(CaptureTools, ioreg_entries_follow_the_desktop) {
  desktop({{"idleSeconds", 301},
           {"lidClosed", true},
           {"displayAsleep", true},
           {"audioInputOpen", true},
           {"audioInputRunning", true},
           {"platformUuid", "8A1B2C3D-0000-4000-8000-00000000C0DE"}});
  EXPECT_EQ(line_with("ioreg", {"-c", "IOHIDSystem"}, "\"HIDIdleTime\" = "),
            "    \"HIDIdleTime\" = 301000000000");
  EXPECT_EQ(
      line_with("ioreg", {"-r", "-k", "AppleClamshellState", "-d", "4"}, "\"AppleClamshellState\""),
      "    \"AppleClamshellState\" = Yes");
  EXPECT_EQ(
      line_with("ioreg", {"-r", "-c", "IODisplayWrangler", "-d", "1"}, "\"CurrentPowerState\""),
      "    \"CurrentPowerState\" = 0");
  EXPECT_NE(
      run("ioreg", {"-r", "-c", "AppleBacklightDisplay", "-d", "1"}).stdout_text.find("\"dsyp\""),
      std::string::npos);
  const std::string audio = run("ioreg", {"-r", "-c", "IOAudioDevice", "-d", "3"}).stdout_text;
  EXPECT_NE(audio.find("\"IOAudioStreamDirection\" = 1"), std::string::npos);
  EXPECT_NE(audio.find("\"IOAudioEngineState\" = 1"), std::string::npos);
  EXPECT_EQ(line_with("ioreg", {"-rd1", "-c", "IOPlatformExpertDevice"}, "IOPlatformUUID"),
            "    \"IOPlatformUUID\" = \"8A1B2C3D-0000-4000-8000-00000000C0DE\"");
  const CommandOutput unknown = run("ioreg", {"-c", "IONothing"});
  EXPECT_EQ(unknown.exit_code, 0);
  EXPECT_EQ(unknown.stdout_text, "");
}

TEST_F(CaptureTools, an_awake_machine_without_a_lid) {
  desktop({{"hasLid", false}});
  EXPECT_EQ(run("ioreg", {"-r", "-k", "AppleClamshellState", "-d", "4"}).stdout_text, "");
  EXPECT_EQ(line_with("ioreg", {"-r", "-c", "IODisplayWrangler", "-d", "1"}, "CurrentPower"),
            "    \"CurrentPowerState\" = 4");
  EXPECT_EQ(run("ioreg", {"-r", "-c", "AppleBacklightDisplay", "-d", "1"}).stdout_text.find("dsyp"),
            std::string::npos);
  const std::string pmset = run("pmset", {"-g", "powerstate", "IODisplay"}).stdout_text;
  EXPECT_EQ(pmset,
            "DRIVER                      INDEX  MAX  CURRENT  DESCRIPTION\n"
            "IODisplayWrangler           0      4    4        USABLE\n");
}

TEST_F(CaptureTools, pmset_reports_a_sleeping_display_in_the_fourth_column) {
  desktop({{"displayAsleep", true}});
  EXPECT_EQ(line_with("pmset", {"-g", "powerstate", "IODisplay"}, "IODisplayWrangler"),
            "IODisplayWrangler           0      4    1        SLEEP");
  EXPECT_EQ(run("pmset", {"-x"}).exit_code, 1);
}

TEST_F(CaptureTools, ps_pgrep_and_lsof) {
  desktop({{"processes",
            {{{"pid", 501},
              {"ppid", 1},
              {"name", "Terminal"},
              {"executable", "/bin/term"},
              {"cwd", "/"}},
             {{"pid", 777},
              {"ppid", 501},
              {"name", "zsh"},
              {"app", false},
              {"command", "-zsh"},
              {"cwd", "/Users/me/src/proj"}},
             {{"pid", 88}, {"name", "VDCAssistant"}, {"app", false}}}}});
  EXPECT_EQ(run("ps", {"-axo", "pid=,ppid="}).stdout_text,
            "  501     1\n  777   501\n   88     1\n");
  EXPECT_EQ(run("ps", {"-p", "501", "-o", "comm="}).stdout_text, "/bin/term\n");
  EXPECT_EQ(run("ps", {"-p", "777", "-o", "command="}).stdout_text, "-zsh\n");
  const CommandOutput gone = run("ps", {"-p", "9", "-o", "comm="});
  EXPECT_EQ(gone.exit_code, 1);
  EXPECT_EQ(gone.stdout_text, "");
  EXPECT_EQ(run("pgrep", {"-x", "VDCAssistant"}).stdout_text, "88\n");
  EXPECT_EQ(run("pgrep", {"-x", "avconferenced"}).exit_code, 1);
  EXPECT_EQ(run("lsof", {"-a", "-d", "cwd", "-p", "777", "-Fn"}).stdout_text,
            "p777\nfcwd\nn/Users/me/src/proj\n");
  EXPECT_EQ(run("lsof", {"-a", "-d", "cwd", "-p", "88", "-Fn"}).exit_code, 1);
}

TEST_F(CaptureTools, window_list_document_and_process_list_scripts) {
  desktop({{"processes",
            {{{"pid", 10},
              {"name", "Code"},
              {"frontmost", true},
              {"bundleId", "com.microsoft.VSCode"},
              {"document", "/Users/me/a.md"},
              {"windows",
               {{{"title", "a.md"}, {"x", 0}, {"y", 25}, {"w", 1440}, {"h", 875}},
                {{"title", "hidden"}, {"minimized", true}}}}},
             {{"pid", 11},
              {"name", "Notes"},
              {"windows", {{{"title", "Tab\there"}, {"x", -5}, {"y", 0}, {"w", 50}, {"h", 49}}}}},
             {{"pid", 12}, {"name", "Agent"}, {"visible", false}, {"windows", {{{"title", "x"}}}}},
             {{"pid", 13}, {"name", "coreaudiod"}, {"app", false}}}}});
  const std::string window_script =
      "tell application \"System Events\" ... AXMinimized ... AXPosition ... AXSize";
  EXPECT_EQ(script(window_script),
            "Code\t10\ttrue\ta.md\t0,25\t1440,875\tcom.microsoft.VSCode\n"
            "Notes\t11\tfalse\tTab\there\t-5,0\t50,49\t\n");
  // Through the program's handler, a tab inside a title cannot add a field.
  EXPECT_EQ(script(window_script + " my clean_field("),
            "Code\t10\ttrue\ta.md\t0,25\t1440,875\tcom.microsoft.VSCode\n"
            "Notes\t11\tfalse\tTab here\t-5,0\t50,49\t\n");
  EXPECT_EQ(script("tell application \"System Events\" to ... value of attribute \"AXDocument\""),
            "/Users/me/a.md\n");
  EXPECT_EQ(script("tell application \"System Events\" to return name of every application "
                   "process"),
            "Code, Notes, Agent\n");
}

TEST_F(CaptureTools, media_and_screen_lock_scripts) {
  const std::string media =
      "tell application \"Spotify\" to if player state is stopped then return \"\"";
  desktop({{"screenLocked", true}});
  EXPECT_EQ(script(media), "");
  EXPECT_EQ(script("set d to current application's CGSessionCopyCurrentDictionary()"), "1\n");
  desktop({{"processes", {{{"pid", 3}, {"name", "Spotify"}}}},
           {"spotify", {{"state", "paused"}, {"track", "Song"}, {"artist", "Band"}}}});
  EXPECT_EQ(script(media), "Song\nBand\n\n");
  EXPECT_EQ(script("CGSessionCopyCurrentDictionary"), "0\n");
  desktop({{"processes", {{{"pid", 3}, {"name", "Spotify"}}}},
           {"spotify", {{"state", "stopped"}, {"track", "Song"}}}});
  EXPECT_EQ(script(media), "");
}

TEST_F(CaptureTools, malformed_scripts_and_desktop_files_fail) {
  desktop({{"processes", {{{"pid", 1}, {"name", "Safari"}}}},
           {"browsers", {{"Safari", {{"url", "https://a.example/"}}}}}});
  const CommandOutput unclosed =
      run("osascript",
          {"-e", "tell application \"System Events\" to (name of processes) contains \"x"});
  EXPECT_EQ(unclosed.exit_code, 1);
  EXPECT_NE(unclosed.stderr_text.find("syntax error"), std::string::npos);
  const CommandOutput injected =
      run("osascript", {"-e",
                        "tell application \"System Events\" to (name of processes) contains "
                        "\"x\" & (do shell script \"id\") & \"\""});
  EXPECT_EQ(injected.exit_code, 1);
  // Safari knows no "active tab".
  EXPECT_EQ(run("osascript", {"-e",
                              "tell application \"Safari\" to return URL of active tab of "
                              "front window"})
                .exit_code,
            1);

  home_.write_file("macsim/desktop.json", R"({"idleSeconds":"12"})");
  const CommandOutput broken = run("ioreg", {"-c", "IOHIDSystem"});
  EXPECT_EQ(broken.exit_code, 1);
  EXPECT_EQ(broken.stderr_text,
            "vesperly-macsim: ioreg: desktop.json: idleSeconds must be of another kind\n");
}

}  // namespace
}  // namespace vesperly::macsim
