#include "shell/generated_context.h"

#include <gtest/gtest.h>

namespace vesperly {
namespace {

struct GrantCase {
  const char* name;
  const char* command;
  const char* window;
  bool local;
  bool allowed;
};

class GrantTest : public ::testing::TestWithParam<GrantCase> {
 protected:
  static const GeneratedContext& context() {
    static const GeneratedContext built = build_generated_context(nullptr);
    return built;
  }
};

TEST_P(GrantTest, checks_the_command_the_window_and_the_page) {
  const GrantCase& c = GetParam();
  EXPECT_EQ(shell_command_allowed(context(), c.command, c.window, c.local), c.allowed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GrantTest,
    ::testing::Values(
        GrantCase{"updater_check_agent", "plugin:updater|check", "agent-status", true, true},
        GrantCase{"updater_install_main", "plugin:updater|install", "main", true, true},
        GrantCase{"set_size_main", "plugin:window|set_size", "main", true, false},
        GrantCase{"set_size_agent", "plugin:window|set_size", "agent-status", true, false},
        GrantCase{"restart", "plugin:process|restart", "main", true, true},
        GrantCase{"exit", "plugin:process|exit", "main", true, false},
        GrantCase{"deep_link_current", "plugin:deep-link|get_current", "agent-status", true, true},
        GrantCase{"deep_link_unregister", "plugin:deep-link|unregister", "main", true, false},
        GrantCase{"other_label", "plugin:updater|check", "main2", true, false},
        GrantCase{"label_prefix", "plugin:updater|check", "mai", true, false},
        GrantCase{"remote_page", "plugin:updater|check", "main", false, false},
        GrantCase{"toggle_maximize", "plugin:window|internal_toggle_maximize", "main", true, true},
        GrantCase{"window_show", "plugin:window|show", "main", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GeneratedContext, carries_95_grants_and_the_fixed_identity) {
  const GeneratedContext context = build_generated_context(nullptr);
  EXPECT_EQ(context.grants.size(), 95u);
  EXPECT_EQ(context.config.identifier, "com.vesperly.desktop");
  EXPECT_EQ(context.config.version, "1.0.20");
  EXPECT_EQ(context.package.program_name, "vesperly-desktop");
  EXPECT_EQ(context.default_window_icon.size(), 1048576u);
  EXPECT_EQ(context.config.plugins.at("deep-link").dump(),
            R"({"desktop":{"schemes":["vesperly-desktop"]}})");
  EXPECT_EQ(context.config.plugins.at("updater")["endpoints"][0],
            "https://www.vesperly.example/api/desktop/update/latest");
  for (size_t i = 3; i < context.default_window_icon.size(); i += 4) {
    ASSERT_EQ(context.default_window_icon[i], 255);
  }
}

}  // namespace
}  // namespace vesperly
