// The simulator's fault switches (faults.json and MACSIM_FAULTS): the first matching fault
// replaces a tool's answer, and a counted fault applies to that many calls.

#include <filesystem>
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

// --- fault switches ------------------------------------------------------------------------------

struct FaultCase {
  std::string name;
  json file_faults;  // null: no faults.json
  std::optional<std::string> env_faults;
  std::string tool;
  std::vector<std::string> args;
  std::optional<std::string> input;
  int exit_status;
  std::string out;
  std::string err;
};

class Faults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Faults, first_matching_fault_replaces_the_answer) {
  TempHome home;
  const FaultCase& c = GetParam();
  if (!c.file_faults.is_null()) home.set_faults(c.file_faults);
  EnvChanges env;
  if (c.env_faults) env["MACSIM_FAULTS"] = c.env_faults;
  ToolRun run = run_tool(home, c.tool, c.args, c.input, env);
  EXPECT_EQ(run.exit_status, c.exit_status);
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.err, c.err);
}

const std::vector<std::string> kFind = {"find-generic-password", "-a", "acct", "-s", "svc", "-w"};

const FaultCase kFaultsCases[] = {
    FaultCase{"exit_and_stderr",
              {{"security", {{"exit", 51}, {"stderr", "security: keychain locked\n"}}}},
              std::nullopt,
              "security",
              kFind,
              std::nullopt,
              51,
              "",
              "security: keychain locked\n"},
    FaultCase{"stdout_alone_exits_0",
              {{"security", {{"stdout", "canned\n"}}}},
              std::nullopt,
              "security",
              kFind,
              std::nullopt,
              0,
              "canned\n",
              ""},
    FaultCase{"stderr_alone_exits_1",
              {{"security", {{"stderr", "boom\n"}}}},
              std::nullopt,
              "security",
              kFind,
              std::nullopt,
              1,
              "",
              "boom\n"},
    FaultCase{"stdout_with_stderr_exits_1",
              {{"security", {{"stdout", "half\n"}, {"stderr", "boom\n"}}}},
              std::nullopt,
              "security",
              kFind,
              std::nullopt,
              1,
              "half\n",
              "boom\n"},
    FaultCase{"no_match_leaves_the_normal_answer",
              {{"security", {{"match", "bridge-secret"}, {"stdout", "x"}}}},
              std::nullopt,
              "security",
              kFind,
              std::nullopt,
              44,
              "",
              kNotFound},
    FaultCase{"first_matching_in_the_array_wins",
              {{"security", json::array({{{"match", "other"}, {"stdout", "A"}},
                                         {{"match", "-s svc"}, {"stdout", "B"}},
                                         {{"stdout", "C"}}})}},
              std::nullopt,
              "security",
              kFind,
              std::nullopt,
              0,
              "B",
              ""},
    FaultCase{"match_in_interactive_input",
              {{"security", {{"match", "bridge-secret"}, {"exit", 3}, {"stderr", "denied\n"}}}},
              std::nullopt,
              "security",
              {"-i"},
              "add-generic-password -U -a bridge-secret -s svc -w \"x\"\n",
              3,
              "",
              "denied\n"},
    FaultCase{"sleep_is_accepted",
              {{"security", {{"sleep_ms", 1}, {"stdout", "late\n"}}}},
              std::nullopt,
              "security",
              kFind,
              std::nullopt,
              0,
              "late\n",
              ""},
    FaultCase{"environment_consulted_first",
              {{"security", {{"stdout", "file\n"}}}},
              R"({"security": {"stdout": "env\n"}})",
              "security",
              kFind,
              std::nullopt,
              0,
              "env\n",
              ""},
    FaultCase{"environment_miss_falls_back_to_file",
              {{"security", {{"stdout", "file\n"}}}},
              R"({"security": {"match": "zzz", "stdout": "env\n"}})",
              "security",
              kFind,
              std::nullopt,
              0,
              "file\n",
              ""},
    FaultCase{"other_tools_faults_do_not_apply",
              {{"osascript", {{"stdout", "x"}}}},
              std::nullopt,
              "security",
              kFind,
              std::nullopt,
              44,
              "",
              kNotFound},
    FaultCase{"bad_fault_file_is_reported",
              {{"security", {{"exit", "one"}}}},
              std::nullopt,
              "security",
              kFind,
              std::nullopt,
              1,
              "",
              "vesperly-macsim: faults.json: security: \"exit\" must be an integer\n"}};

INSTANTIATE_TEST_SUITE_P(Cases, Faults, ::testing::ValuesIn(kFaultsCases));

TEST(Faults, a_fault_replaces_the_answer_so_the_keychain_is_untouched) {
  TempHome home;
  home.set_faults({{"security", {{"match", "add-generic-password"}, {"stderr", "denied\n"}}}});
  EXPECT_EQ(security(home, {"add-generic-password", "-a", "a", "-s", "s", "-w", "x"}).exit_status,
            1);
  EXPECT_FALSE(std::filesystem::exists(home.macsim_home() / "keychain.json"));
}

struct CountCase {
  std::string name;
  json faults;
  std::vector<std::string> outputs;  // of successive calls
  json remaining;                    // faults.json afterwards
};

class FaultCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(FaultCount, counted_fault_applies_to_the_next_n_matching_calls_only) {
  TempHome home;
  home.set_faults(GetParam().faults);
  for (size_t i = 0; i < GetParam().outputs.size(); ++i) {
    SCOPED_TRACE("call " + std::to_string(i));
    EXPECT_EQ(security(home, kFind).out, GetParam().outputs[i]);
  }
  EXPECT_EQ(json::parse(home.read_file("macsim/faults.json")), GetParam().remaining);
}

const CountCase kFaultCountCases[] = {
    CountCase{
        "single_fault_removed_at_zero",
        {{"security", {{"count", 2}, {"stdout", "busy\n"}}}, {"osascript", {{"stdout", "x"}}}},
        {"busy\n", "busy\n", ""},
        {{"osascript", {{"stdout", "x"}}}}},
    CountCase{"later_faults_take_over",
              {{"security",
                json::array({{{"count", 1}, {"stdout", "once\n"}}, {{"stdout", "always\n"}}})}},
              {"once\n", "always\n", "always\n"},
              {{"security", json::array({{{"stdout", "always\n"}}})}}},
    CountCase{"non_matching_calls_do_not_count",
              {{"security", {{"count", 1}, {"match", "nomatch"}, {"stdout", "x"}}}},
              {"", ""},
              {{"security", {{"count", 1}, {"match", "nomatch"}, {"stdout", "x"}}}}}};

INSTANTIATE_TEST_SUITE_P(Cases, FaultCount, ::testing::ValuesIn(kFaultCountCases));

}  // namespace
}  // namespace vesperly::macsim
