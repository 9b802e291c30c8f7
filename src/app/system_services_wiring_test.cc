#include "app/system_services_wiring.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "commands/invoke.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

std::string outcome(const AppHandle& app, std::string name, std::string args = "{}") {
  Result<std::string> r = invoke_command_and_wait(app, InvokeCall{std::move(name), std::move(args), "main"});
  return r.ok() ? r.value() : "error: " + r.error();
}

TEST(ShellSystemServices, the_commands_run_the_shell_bodies) {
  test::TempHome home;
  AppHandle app;
  install_shell_system_services(app);
  EXPECT_EQ(outcome(app, "get_launch_at_login"), "false");
  EXPECT_EQ(outcome(app, "set_launch_at_login", R"({"enabled":true})"), "true");
  EXPECT_EQ(outcome(app, "get_launch_at_login"), "true");
  EXPECT_EQ(outcome(app, "set_launch_at_login", R"({"enabled":false})"), "false");
  EXPECT_EQ(outcome(app, "get_launch_at_login"), "false");

  const std::string saved =
      outcome(app, "save_text_to_desktop", R"({"input":{"fileName":"week/1","content":"a,b\n"}})");
  EXPECT_EQ(saved, "\"" + (home.home() / "Desktop" / "week-1.csv").string() + "\"");
  EXPECT_EQ(home.read_file("Desktop/week-1.csv"), "a,b\n");

  // Refused before any tool runs.
  EXPECT_EQ(outcome(app, "open_external_url", R"j({"url":"javascript:alert(1)"})j"),
            "error: open_external_url: blocked disallowed URL scheme in 'javascript:alert(1)'");
  EXPECT_EQ(outcome(app, "open_system_permission_settings", R"({"target":"camera?"})"),
            "error: open_system_permission_settings: unsupported target 'camera?'");
  EXPECT_TRUE(home.calls_of("open").empty());
}

}  // namespace
}  // namespace vesperly
