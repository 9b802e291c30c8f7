// The simulator's call log: every call is written with the secrets it was given masked.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "macsim_test_support.h"
#include "testing/temp_home.h"

namespace vesperly::macsim {
namespace {

using macsim::PrintTo;  // found by the printer through the cases' own namespace
using nlohmann::json;
using test::TempHome;

// --- call log ------------------------------------------------------------------------------------

struct MaskCase {
  std::string name;
  std::vector<std::string> args;
  std::optional<std::string> input;
  json logged_args;
  json logged_stdin;
};

class CallLog : public ::testing::TestWithParam<MaskCase> {};

TEST_P(CallLog, every_call_is_logged_with_secrets_masked) {
  TempHome home;
  run_tool(home, "security", GetParam().args, GetParam().input);
  auto calls = home.calls_of("security");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["tool"], "security");
  EXPECT_EQ(calls[0]["args"], GetParam().logged_args);
  EXPECT_EQ(calls[0]["stdin"], GetParam().logged_stdin);
  EXPECT_EQ(home.read_file("macsim/calls.log").find("s3cr3t"), std::string::npos);
}

const MaskCase kCallLogCases[] = {
    MaskCase{"separate_value",
             {"add-generic-password", "-a", "a", "-s", "s", "-w", "s3cr3t"},
             std::nullopt,
             {"add-generic-password", "-a", "a", "-s", "s", "-w", "***"},
             nullptr},
    MaskCase{"attached_value",
             {"add-generic-password", "-Uws3cr3t", "-a", "a"},
             std::nullopt,
             {"add-generic-password", "-Uw***", "-a", "a"},
             nullptr},
    MaskCase{"after_a_bad_option",
             {"add-generic-password", "-x", "-w", "s3cr3t"},
             std::nullopt,
             {"add-generic-password", "-x", "-w", "***"},
             nullptr},
    MaskCase{"find_has_nothing_secret",
             {"find-generic-password", "-a", "a", "-s", "s", "-w"},
             std::nullopt,
             {"find-generic-password", "-a", "a", "-s", "s", "-w"},
             nullptr},
    MaskCase{"interactive_lines",
             {"-i"},
             "find-generic-password -a a -w\n"
             "add-generic-password -a \"my account\" -w \"s3cr3t with \\\" quote\" -s s\n"
             "add-generic-password -U -w\"s3cr3t\"\n",
             {"-i"},
             "find-generic-password -a a -w\n"
             "add-generic-password -a \"my account\" -w *** -s s\n"
             "add-generic-password -U -w***\n"},
    MaskCase{"interactive_line_that_does_not_split",
             {"-i"},
             "add-generic-password -a a -w \"s3cr3t\nfind-generic-password -a a\n",
             {"-i"},
             "***\nfind-generic-password -a a\n"}};

INSTANTIATE_TEST_SUITE_P(Cases, CallLog, ::testing::ValuesIn(kCallLogCases));

}  // namespace
}  // namespace vesperly::macsim
