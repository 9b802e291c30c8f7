#include "shell/launch_agent.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/scoped_env.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

using test::ScopedEnv;

class LaunchAgentLoadedTest : public ::testing::Test {
 protected:
  void desktop(const nlohmann::json& document) {
    home.write_file("macsim/desktop.json", document.dump());
  }
  void write_plist() {
    home.write_file("Library/LaunchAgents/com.vesperly.agent.plist", "<plist/>");
  }
  std::vector<std::string> launchctl_targets() const {
    std::vector<std::string> targets;
    for (const auto& call : home.calls_of("launchctl")) targets.push_back(call["args"][1]);
    return targets;
  }

  test::TempHome home;
};

TEST_F(LaunchAgentLoadedTest, asks_launchd_for_the_users_gui_domain) {
  desktop({{"uid", 502}, {"launchAgents", {"com.vesperly.agent"}}});
  {
    ScopedEnv uid("UID", "502");
    EXPECT_TRUE(launch_agent_loaded());
  }
  {
    ScopedEnv uid("UID", std::nullopt);
    EXPECT_TRUE(launch_agent_loaded()) << "the user id from id -u";
  }
  {
    ScopedEnv uid("UID", "501");
    write_plist();
    EXPECT_FALSE(launch_agent_loaded()) << "launchd decides, not the file";
  }
  EXPECT_EQ(launchctl_targets(),
            (std::vector<std::string>{"gui/502/com.vesperly.agent", "gui/502/com.vesperly.agent",
                                      "gui/501/com.vesperly.agent"}));
}

TEST_F(LaunchAgentLoadedTest, without_a_user_id_or_launchctl_the_file_answers) {
  desktop({{"uid", 501}, {"launchAgents", {"com.vesperly.agent"}}});
  ScopedEnv uid("UID", "");
  EXPECT_FALSE(launch_agent_loaded());
  write_plist();
  EXPECT_TRUE(launch_agent_loaded());
  EXPECT_TRUE(launchctl_targets().empty());

  ScopedEnv other_uid("UID", "501");
  ScopedEnv path("PATH", home.home().string());
  EXPECT_TRUE(launch_agent_loaded()) << "no launchctl to ask";
  ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_FALSE(launch_agent_loaded()) << "no file to look at either";
  EXPECT_EQ(launch_agent_plist_path().error(), "HOME not set");
}

}  // namespace
}  // namespace vesperly
