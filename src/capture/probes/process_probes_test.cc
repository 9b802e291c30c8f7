#include "capture/probes/process_probes.h"

#include <gtest/gtest.h>

#include "testing/probe_fixture_test_support.h"

namespace vesperly {
namespace {

using nlohmann::json;

class ProcessProbes : public test::ProbeTest {};

TEST_F(ProcessProbes, running_processes_are_found_by_exact_name) {
  desktop({{"processes",
            {{{"pid", 10}, {"name", "Safari"}},
             {{"pid", 11}, {"name", "Weird \"App\" \\ x"}},
             {{"pid", 12}, {"name", "VDCAssistant"}, {"app", false}}}}});
  EXPECT_TRUE(is_process_running("Safari"));
  EXPECT_FALSE(is_process_running("safari"));
  // A name with quotes and a backslash stays one string literal of the script.
  EXPECT_TRUE(is_process_running("Weird \"App\" \\ x"));
  // System Events lists application processes only.
  EXPECT_FALSE(is_process_running("VDCAssistant"));
  EXPECT_EQ(scripts()[2],
            "tell application \"System Events\" to (name of processes) contains "
            "\"Weird \\\"App\\\" \\\\ x\"");
}

TEST_F(ProcessProbes, outside_text_cannot_end_the_script_string) {
  desktop({{"processes", {{{"pid", 10}, {"name", "x"}}}}});
  // Without escaping, this name would close the literal and append a command of its own.
  EXPECT_FALSE(is_process_running("x\" & (do shell script \"touch /tmp/p\") & \"\n"));
  EXPECT_EQ(scripts()[0],
            "tell application \"System Events\" to (name of processes) contains "
            "\"x\\\" & (do shell script \\\"touch /tmp/p\\\") & \\\"\"");
}

struct AnswerCase {
  std::string stdout_text;
  int exit_status;
  bool running;
};

class RunningAnswer : public ProcessProbes, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(RunningAnswer, true_in_any_case_and_nothing_else) {
  answer("osascript", "contains", GetParam().stdout_text, GetParam().exit_status);
  EXPECT_EQ(is_process_running("Safari"), GetParam().running);
}

INSTANTIATE_TEST_SUITE_P(Outputs, RunningAnswer,
                         ::testing::Values(AnswerCase{"true\n", 0, true},
                                           AnswerCase{"  TrUe \n", 0, true},
                                           AnswerCase{"false\n", 0, false},
                                           AnswerCase{"yes\n", 0, false}, AnswerCase{"", 0, false},
                                           AnswerCase{"true\n", 1, false}));

TEST_F(ProcessProbes, working_directory_from_lsof) {
  desktop({{"processes",
            {{{"pid", 501}, {"name", "Terminal"}, {"cwd", "/Users/me/src"}},
             {{"pid", 502}, {"name", "Code"}, {"cwd", "/Users/me/a\nn/forged"}},
             {{"pid", 503}, {"name", "Finder"}}}}});
  EXPECT_EQ(process_cwd(501), "/Users/me/src");
  EXPECT_EQ(process_cwd(503), std::nullopt);
  EXPECT_EQ(process_cwd(999), std::nullopt);
  // lsof escapes a line feed inside a name, so the path cannot forge a second entry.
  EXPECT_EQ(process_cwd(502), "/Users/me/a\\nn/forged");
  const auto calls = calls_of("lsof");
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0]["args"], json({"-a", "-d", "cwd", "-p", "501", "-Fn"}));
}

struct LsofCase {
  const char* name;
  std::string output;
  std::optional<std::string> cwd;
};

class LsofOutput : public ProcessProbes, public ::testing::WithParamInterface<LsofCase> {};

TEST_P(LsofOutput, first_n_line_wins) {
  answer("lsof", "cwd", GetParam().output);
  EXPECT_EQ(process_cwd(123), GetParam().cwd);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, LsofOutput,
    ::testing::Values(LsofCase{"fields", "p123\nfcwd\nn/Users/me/src\n", "/Users/me/src"},
                      LsofCase{"crlf", "p123\r\nfcwd\r\nn/tmp/x\r\n", "/tmp/x"},
                      LsofCase{"blank_name", "p123\nfcwd\nn   \nn/later\n", std::nullopt},
                      LsofCase{"no_name_line", "p123\nfcwd\n", std::nullopt},
                      LsofCase{"not_lsof_at_all", "garbage\n", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct HelperCase {
  std::string in;
  std::string out;
};

class StripHelperSuffix : public ::testing::TestWithParam<HelperCase> {};

TEST_P(StripHelperSuffix, removes_every_helper_marker) {
  EXPECT_EQ(strip_helper_suffix(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Names, StripHelperSuffix,
                         ::testing::Values(HelperCase{"Code Helper (Renderer)", "Code"},
                                           HelperCase{"  Slack Helper (GPU)  ", "Slack"},
                                           HelperCase{"Chrome Helper (Plugin)", "Chrome"},
                                           HelperCase{"A Helper B Helper", "A B"},
                                           HelperCase{"Helper", "Helper"},
                                           HelperCase{"Safari", "Safari"}));

}  // namespace
}  // namespace vesperly
