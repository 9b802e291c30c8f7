// The simulator's dispatch by the name it was called by: an unknown tool or a missing state folder
// fails with a clear message, and an unsimulated tool is still logged and answered by its fault.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "macsim_test_support.h"
#include "testing/temp_home.h"

namespace vesperly::macsim {
namespace {

using macsim::PrintTo;  // found by the printer through the cases' own namespace
using nlohmann::json;
using test::TempHome;

// --- dispatch ------------------------------------------------------------------------------------

struct DispatchCase {
  std::string name;
  std::function<void(const TempHome&)> setup;
  std::string program;  // a name in the links' folder, or a link made in the temporary home
  EnvChanges env;
  std::string err;
};

class Dispatch : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(Dispatch, fails_with_a_clear_message_and_exit_1) {
  TempHome home;
  if (GetParam().setup) GetParam().setup(home);
  std::filesystem::path program = home.home() / GetParam().program;
  if (!std::filesystem::exists(program)) program = tool_path(GetParam().program);
  ToolRun run = Child(home, program, {"-x"}, std::nullopt, GetParam().env).wait();
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, GetParam().err);
}

void link_unknown_tool(const TempHome& home) {
  std::filesystem::create_symlink(tool_path("security"), home.home() / "frobtool");
}

const DispatchCase kDispatchCases[] = {
    DispatchCase{"tool_not_simulated",
                 link_unknown_tool,
                 "frobtool",
                 {},
                 "vesperly-macsim: frobtool: not simulated\n"},
    DispatchCase{"home_unset",
                 nullptr,
                 "security",
                 {{"MACSIM_HOME", std::nullopt}},
                 "vesperly-macsim: MACSIM_HOME is not set; point it at the simulator's state "
                 "folder\n"},
    DispatchCase{"home_empty",
                 nullptr,
                 "security",
                 {{"MACSIM_HOME", ""}},
                 "vesperly-macsim: MACSIM_HOME is not set; point it at the simulator's state "
                 "folder\n"},
    DispatchCase{"home_missing",
                 nullptr,
                 "security",
                 {{"MACSIM_HOME", "/nonexistent/macsim"}},
                 "vesperly-macsim: MACSIM_HOME is not a folder: /nonexistent/macsim\n"}};

INSTANTIATE_TEST_SUITE_P(Cases, Dispatch, ::testing::ValuesIn(kDispatchCases));

TEST(Dispatch, unsimulated_tool_is_logged_and_answered_by_its_fault) {
  TempHome home;
  link_unknown_tool(home);
  home.set_faults({{"frobtool", {{"stdout", "stand-in\n"}}}});
  ToolRun run = Child(home, home.home() / "frobtool", {"--flag"}, std::nullopt).wait();
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, "stand-in\n");
  auto calls = home.calls_of("frobtool");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["args"], json::array({"--flag"}));
  EXPECT_TRUE(calls[0]["stdin"].is_null());
}

}  // namespace
}  // namespace vesperly::macsim
