#include "app/status_wiring.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "store/database.h"
#include "testing/temp_home.h"
#include "views/agent_status.h"

namespace vesperly {
namespace {

TEST(ShellStatusProbes, the_agent_status_reports_what_launchd_has_loaded) {
  test::TempHome home;
  AppHandle app;
  ASSERT_TRUE(ensure_db_connections(app).ok());
  unsetenv("UID");
  home.write_file("macsim/desktop.json",
                  nlohmann::json{{"uid", 501}, {"launchAgents", {"com.vesperly.agent"}}}.dump());
  auto before = read_agent_status(app);
  ASSERT_TRUE(before.ok()) << before.error();
  EXPECT_FALSE(before->launch_agent_loaded) << "nothing installed yet";
  install_shell_status_probes(app);
  auto after = read_agent_status(app);
  ASSERT_TRUE(after.ok()) << after.error();
  EXPECT_TRUE(after->launch_agent_loaded);
}

}  // namespace
}  // namespace vesperly
