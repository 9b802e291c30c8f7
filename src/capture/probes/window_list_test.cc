#include "capture/probes/window_list.h"

#include <gtest/gtest.h>

#include "testing/probe_fixture_test_support.h"

namespace vesperly {
namespace {

struct LineCase {
  const char* name;
  std::string line;
  bool kept;
};

class WindowLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(WindowLines, keeps_only_windows_that_can_be_placed) {
  EXPECT_EQ(parse_window_lines(GetParam().line).size(), GetParam().kept ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, WindowLines,
    ::testing::Values(
        LineCase{"seven_fields", "Code\t12\ttrue\tT\t0,25\t800,600\tcom.x", true},
        LineCase{"six_fields_no_bundle", "Code\t12\ttrue\tT\t0,25\t800,600", true},
        LineCase{"five_fields", "Code\t12\ttrue\tT\t0,25", false},
        LineCase{"exactly_50", "Code\t12\tfalse\tT\t0,0\t50,50\t", true},
        LineCase{"width_49", "Code\t12\tfalse\tT\t0,0\t49,800\t", false},
        LineCase{"height_49", "Code\t12\tfalse\tT\t0,0\t800,49\t", false},
        LineCase{"empty_name", " \t12\tfalse\tT\t0,0\t800,600\t", false},
        LineCase{"pid_zero", "Code\t0\tfalse\tT\t0,0\t800,600\t", false},
        LineCase{"pid_negative", "Code\t-4\tfalse\tT\t0,0\t800,600\t", false},
        LineCase{"pid_not_a_number", "Code\t12a\tfalse\tT\t0,0\t800,600\t", false},
        LineCase{"size_missing_value", "Code\t12\tfalse\tT\t0,0\tmissing value\t", false},
        // A piece that does not parse is dropped; the next numbers take its place.
        LineCase{"junk_piece_dropped", "Code\t12\tfalse\tT\tx,0,0\t800,junk,600\t", true},
        LineCase{"crlf", "Code\t12\tfalse\tT\t0,0\t800,600\t\r", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WindowLinesParse, fields_are_trimmed_and_read_by_position) {
  auto windows = parse_window_lines(
      " Mail \t +77 \t TRUE \t  Inbox  \t-1440 , 25\t1440,875\t com.apple.mail \n"
      "Mail\t77\tfalse\tDraft\t10,10\t600,400\n");
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0].process_name, "Mail");
  EXPECT_EQ(windows[0].pid, 77);
  EXPECT_TRUE(windows[0].is_frontmost);
  EXPECT_EQ(windows[0].title, "Inbox");
  EXPECT_EQ(windows[0].x, -1440);
  EXPECT_EQ(windows[0].y, 25);
  EXPECT_EQ(windows[0].width, 1440);
  EXPECT_EQ(windows[0].height, 875);
  EXPECT_EQ(windows[0].bundle_id, "com.apple.mail");
  EXPECT_FALSE(windows[1].is_frontmost);
  EXPECT_EQ(windows[1].bundle_id, "");
}

struct ExecutableCase {
  std::string text;
  std::optional<std::string> name;
};

TEST(ExecutableNames, bundle_name_then_file_name) {
  for (const ExecutableCase& c : std::vector<ExecutableCase>{
           {"/Applications/Visual Studio Code.app/Contents/MacOS/Electron", "Visual Studio Code"},
           {"/Applications/Visual\\ Studio\\ Code.app/Contents/MacOS/Electron --type=x",
            "Visual Studio Code"},
           // A helper bundle inside the application is named after the application.
           {"/Applications/Slack.app/Contents/Frameworks/Slack Helper (Renderer).app/Contents/"
            "MacOS/Slack Helper (Renderer)",
            "Slack"},
           {"/usr/local/bin/tool Helper", "tool"},
           {"/opt/x/", "x"},
           {"  ", std::nullopt},
           {"///", std::nullopt}}) {
    EXPECT_EQ(app_name_from_executable(c.text), c.name) << c.text;
  }
}

class WindowAppNames : public test::ProbeTest {};

TEST_F(WindowAppNames, generic_process_names_are_replaced_from_the_executable) {
  desktop({{"processes",
            {{{"pid", 1},
              {"name", "Electron"},
              {"executable", "/Applications/Visual Studio Code.app/Contents/MacOS/Electron"}},
             {{"pid", 2},
              {"name", "Electron Helper (GPU)"},
              {"executable", "/opt/bin/worker Helper (GPU)"}},
             {{"pid", 3}, {"name", "APP"}},
             {{"pid", 5},
              {"name", "Application"},
              {"executable", "/Applications/Notes.app/Contents/MacOS/Notes"}}}}});
  PassProbes probes;
  auto name = [&](std::string process, int64_t pid, std::string bundle = "") {
    WindowLine line;
    line.process_name = std::move(process);
    line.pid = pid;
    line.bundle_id = std::move(bundle);
    return window_app_name(line, probes);
  };
  EXPECT_EQ(name("Electron", 1), "Visual Studio Code");
  EXPECT_EQ(name("Electron Helper (GPU)", 2), "worker");
  // ps -o comm= prints the process name when no executable is known: still "APP".
  EXPECT_EQ(name("APP", 3), "APP");
  // An unknown pid: both ps forms answer nothing, the process name stays.
  EXPECT_EQ(name("browser", 4), "browser");
  EXPECT_EQ(name("Application", 5), "Notes");
  // A known bundle wins over everything, a plain name is kept without asking ps.
  EXPECT_EQ(name("Electron", 1, "com.apple.Terminal"), "Terminal");
  EXPECT_EQ(name("Code Helper (Renderer)", 9), "Code");
  // One comm= each for pids 1, 2, 3 and 5; pid 4 also tries command=.
  EXPECT_EQ(calls_of("ps").size(), 6u);
}

}  // namespace
}  // namespace vesperly
