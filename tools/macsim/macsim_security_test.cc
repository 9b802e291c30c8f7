// The simulator's security tool on its command line, as the product calls it: exact outputs and
// exit codes, usage errors, and the keychain file it writes.

#include <sys/stat.h>

#include <filesystem>
#include <memory>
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

// --- command-line form ---------------------------------------------------------------------------

struct Step {
  std::vector<std::string> args;
  int exit_status;
  std::string out;
  std::string err;
};

TEST(SecurityCommandLine, keychain_round_trip_with_exact_outputs_and_exit_codes) {
  TempHome home;
  const std::vector<Step> steps = {
      {{"find-generic-password", "-a", "acct", "-s", "svc", "-w"}, 44, "", kNotFound},
      {{"add-generic-password", "-a", "acct", "-s", "svc", "-w", "first"}, 0, "", ""},
      {{"add-generic-password", "-a", "acct", "-s", "svc", "-w", "second"}, 45, "", kAlreadyExists},
      {{"find-generic-password", "-a", "acct", "-s", "svc", "-w"}, 0, "first\n", ""},
      // Options in any order; -U updates in place.
      {{"add-generic-password", "-w", "second", "-s", "svc", "-U", "-a", "acct"}, 0, "", ""},
      {{"find-generic-password", "-w", "-s", "svc", "-a", "acct"}, 0, "second\n", ""},
      {{"add-generic-password", "-a", "other", "-s", "svc", "-w", "other secret"}, 0, "", ""},
      // Grouped flags and attached values, as getopt reads them.
      {{"add-generic-password", "-Uw", "third", "-aacct", "-ssvc"}, 0, "", ""},
      {{"find-generic-password", "-aacct", "-ssvc", "-w"}, 0, "third\n", ""},
      {{"find-generic-password", "-a", "acct", "-s", "other-svc", "-w"}, 44, "", kNotFound},
      {{"delete-generic-password", "-a", "acct", "-s", "svc"},
       0,
       "password has been deleted.\n",
       ""},
      {{"delete-generic-password", "-a", "acct", "-s", "svc"}, 44, "", kNotFound},
      {{"find-generic-password", "-a", "acct", "-s", "svc", "-w"}, 44, "", kNotFound},
      {{"find-generic-password", "-a", "other", "-s", "svc", "-w"}, 0, "other secret\n", ""},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    ToolRun run = security(home, steps[i].args);
    EXPECT_EQ(run.exit_status, steps[i].exit_status);
    EXPECT_EQ(run.out, steps[i].out);
    EXPECT_EQ(run.err, steps[i].err);
  }
}

struct UsageCase {
  std::string name;
  std::vector<std::string> args;
  std::string first_error_line;
};

class SecurityUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(SecurityUsage, bad_command_lines_fail_with_usage_and_change_nothing) {
  TempHome home;
  ToolRun run = security(home, GetParam().args);
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.substr(0, run.err.find('\n')), GetParam().first_error_line);
  EXPECT_NE(run.err.find("usage: "), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(home.macsim_home() / "keychain.json"));
}

const UsageCase kSecurityUsageCases[] = {
    UsageCase{"no_command", {}, "usage: security [-i] command [command options]"},
    UsageCase{"unknown_command", {"frob-password"}, "security: unknown command \"frob-password\""},
    UsageCase{
        "unknown_global_option", {"-z", "find-generic-password"}, "security: illegal option -- z"},
    UsageCase{"unknown_option",
              {"find-generic-password", "-x"},
              "security: find-generic-password: illegal option -- x"},
    UsageCase{"missing_value",
              {"add-generic-password", "-a", "acct", "-s", "svc", "-w"},
              "security: add-generic-password: option requires an argument -- w"},
    UsageCase{"option_of_another_command",
              {"delete-generic-password", "-a", "acct", "-w"},
              "security: delete-generic-password: illegal option -- w"},
    UsageCase{"stray_argument",
              {"add-generic-password", "-a", "acct", "stray", "-w", "x"},
              "security: add-generic-password: unexpected argument: stray"},
    UsageCase{"interactive_with_a_command",
              {"-i", "find-generic-password"},
              "usage: security [-i] command [command options]"}};

INSTANTIATE_TEST_SUITE_P(Cases, SecurityUsage, ::testing::ValuesIn(kSecurityUsageCases));

// --- state files ---------------------------------------------------------------------------------

class KeychainMode : public ::testing::TestWithParam<bool> {};

TEST_P(KeychainMode, keychain_file_is_0600_after_a_write) {
  TempHome home;
  bool preexisting = GetParam();
  auto path = home.macsim_home() / "keychain.json";
  if (preexisting) {
    home.write_file("macsim/keychain.json", R"({"items":[]})");
    std::filesystem::permissions(path, std::filesystem::perms(0644));
  }
  ASSERT_EQ(security(home, {"add-generic-password", "-a", "a", "-s", "s", "-w", "x"}).exit_status,
            0);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

INSTANTIATE_TEST_SUITE_P(FreshAndPreexisting, KeychainMode, ::testing::Bool());

TEST(Keychain, concurrent_adds_all_land_and_every_call_is_logged) {
  TempHome home;
  constexpr int kCalls = 16;
  std::vector<std::unique_ptr<Child>> children;
  for (int i = 0; i < kCalls; ++i) {
    children.push_back(std::make_unique<Child>(
        home, tool_path("security"),
        std::vector<std::string>{"add-generic-password", "-a", "acct-" + std::to_string(i), "-s",
                                 "svc", "-w", "secret"},
        std::nullopt));
  }
  for (auto& child : children) EXPECT_EQ(child->wait().exit_status, 0);
  EXPECT_EQ(keychain_items(home).size(), static_cast<size_t>(kCalls));
  auto calls = home.calls();
  ASSERT_EQ(calls.size(), static_cast<size_t>(kCalls));
  for (const json& call : calls) EXPECT_EQ(call.value("tool", ""), "security");
}

}  // namespace
}  // namespace vesperly::macsim
