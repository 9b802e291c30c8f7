// launchctl print and id -u, driven through their links with the product's own tool runner.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/command_runner.h"
#include "testing/temp_home.h"

namespace vesperly::macsim {
namespace {

using nlohmann::json;

class LaunchdTools : public ::testing::Test {
 protected:
  void desktop(const json& document) { home_.write_file("macsim/desktop.json", document.dump()); }
  CommandOutput run(const std::string& tool, const std::vector<std::string>& args) {
    auto out = run_command(tool, args);
    EXPECT_TRUE(out.ok()) << out.error();
    return out.ok() ? *out : CommandOutput{};
  }

  test::TempHome home_;
};

TEST_F(LaunchdTools, print_succeeds_only_for_a_label_loaded_in_the_users_gui_domain) {
  desktop({{"uid", 502}, {"launchAgents", {"com.vesperly.agent"}}});
  EXPECT_EQ(run("id", {"-u"}).stdout_text, "502\n");
  CommandOutput loaded = run("launchctl", {"print", "gui/502/com.vesperly.agent"});
  EXPECT_EQ(loaded.exit_code, 0);
  EXPECT_EQ(loaded.stdout_text.rfind("gui/502/com.vesperly.agent = {\n", 0), 0u);

  for (const char* target : {"gui/501/com.vesperly.agent", "gui/502/com.other.agent"}) {
    CommandOutput missing = run("launchctl", {"print", target});
    EXPECT_EQ(missing.exit_code, 113) << target;
    EXPECT_EQ(missing.stdout_text, "");
  }
  desktop(json::object());
  EXPECT_EQ(run("id", {"-u"}).stdout_text, "501\n");
  EXPECT_EQ(run("launchctl", {"print", "gui/501/com.vesperly.agent"}).exit_code, 113);
}

TEST_F(LaunchdTools, a_member_of_the_wrong_kind_fails_the_call) {
  desktop({{"launchAgents", "com.vesperly.agent"}});
  CommandOutput out = run("launchctl", {"print", "gui/501/com.vesperly.agent"});
  EXPECT_EQ(out.exit_code, 1);
  EXPECT_EQ(out.stderr_text,
            "vesperly-macsim: launchctl: desktop.json: launchAgents must be of another kind\n");
}

}  // namespace
}  // namespace vesperly::macsim
