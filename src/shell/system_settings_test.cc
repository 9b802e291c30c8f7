// The system settings' panes and addresses the program opens: each permission's pane and anchor,
// the fallback when a reveal fails, a failing open, outside addresses and the schemes refused.
#include "shell/system_settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/permission_cache.h"
#include "testing/parsed_json.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

using nlohmann::json;

class SystemSettingsTest : public ::testing::Test {
 protected:
  // What the simulated `open` opened, oldest first.
  std::vector<std::string> opened() const {
    std::vector<std::string> targets;
    std::ifstream in(home.macsim_home() / "opened.log");
    for (std::string line; std::getline(in, line);) {
      targets.push_back(test::parsed_json(line)["target"]);
    }
    return targets;
  }
  std::vector<json> args_of(const std::string& tool) const {
    std::vector<json> args;
    for (const json& call : home.calls_of(tool)) args.push_back(call["args"]);
    return args;
  }

  test::TempHome home;
  AppHandle app;
};

constexpr const char* kAccessibility =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
constexpr const char* kListenEvent =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_ListenEvent";
constexpr const char* kAutomation =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Automation";
constexpr const char* kPane = "x-apple.systempreferences:com.apple.preference.security";

struct TargetCase {
  const char* target;
  const char* address;
  const char* anchor;  // null: none
};

class PermissionTargets : public SystemSettingsTest,
                          public ::testing::WithParamInterface<TargetCase> {};

TEST_P(PermissionTargets, open_their_pane_revealing_the_anchor_where_there_is_one) {
  const TargetCase& c = GetParam();
  auto request = settings_request_for_target(c.target);
  ASSERT_TRUE(request.ok()) << request.error();
  EXPECT_EQ(request->address, c.address);
  EXPECT_EQ(request->anchor, c.anchor ? std::optional<std::string>(c.anchor) : std::nullopt);

  auto opened_pane = open_system_permission_settings_blocking(app, *request);
  ASSERT_TRUE(opened_pane.ok()) << opened_pane.error();
  if (c.anchor) {
    const std::vector<json> expected = {json{"-e", reveal_anchor_script(c.anchor)}};
    EXPECT_EQ(args_of("osascript"), expected);
    EXPECT_TRUE(args_of("open").empty());
    EXPECT_EQ(opened(),
              std::vector<std::string>{std::string("com.apple.preference.security?") + c.anchor});
  } else {
    EXPECT_TRUE(args_of("osascript").empty());
    EXPECT_EQ(args_of("open"), std::vector<json>{json{c.address}});
    EXPECT_EQ(opened(), std::vector<std::string>{c.address});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PermissionTargets,
    ::testing::Values(TargetCase{"setup", kPane, nullptr}, TargetCase{"privacy", kPane, nullptr},
                      TargetCase{"idle_detection", kPane, nullptr},
                      TargetCase{" ACCESSIBILITY\t", kAccessibility, "Privacy_Accessibility"},
                      TargetCase{"native_input", kListenEvent, "Privacy_ListenEvent"},
                      TargetCase{"input_monitoring", kListenEvent, "Privacy_ListenEvent"},
                      TargetCase{"browser_context", kAutomation, "Privacy_Automation"},
                      TargetCase{"Browser_Automation", kAutomation, "Privacy_Automation"},
                      TargetCase{"extension", kExtensionStorePage.data(), nullptr},
                      TargetCase{"browser_extension", kExtensionStorePage.data(), nullptr}));

TEST_F(SystemSettingsTest, a_failing_reveal_falls_back_to_open_and_empties_the_permission_cache) {
  home.set_faults({{"osascript", {{"match", "reveal anchor"}, {"exit", 1}}}});
  store_permissions(app, AgentPermissions{});
  ASSERT_TRUE(
      open_system_permission_settings_blocking(app, *settings_request_for_target("accessibility"))
          .ok());
  EXPECT_EQ(args_of("open"), std::vector<json>{json{kAccessibility}});
  EXPECT_EQ(cached_permissions(app), std::nullopt);
}

TEST_F(SystemSettingsTest, a_failing_open_is_its_trimmed_error_and_keeps_the_cache) {
  home.set_faults({{"open", {{"stderr", "  The pane is gone.\n"}, {"exit", 1}}}});
  store_permissions(app, AgentPermissions{});
  auto failed =
      open_system_permission_settings_blocking(app, *settings_request_for_target("setup"));
  EXPECT_EQ(failed.error(), "The pane is gone.");
  EXPECT_NE(cached_permissions(app), std::nullopt);
  EXPECT_EQ(open_external_url_blocking("https://x").error(), "The pane is gone.");
}

TEST(PermissionTarget, unknown_targets_are_quoted_as_received_cut_and_escaped) {
  EXPECT_EQ(settings_request_for_target("camera").error(),
            "open_system_permission_settings: unsupported target 'camera'");
  EXPECT_EQ(settings_request_for_target("  ").error(),
            "open_system_permission_settings: unsupported target '  '");
  EXPECT_EQ(settings_request_for_target(std::string(100, 'x')).error(),
            "open_system_permission_settings: unsupported target '" + std::string(80, 'x') + "'");
  EXPECT_EQ(settings_request_for_target("x'\n[forged] line").error(),
            "open_system_permission_settings: unsupported target 'x\\'\\n[forged] line'");
}

TEST_F(SystemSettingsTest, outside_addresses_reach_open_trimmed_after_the_options) {
  for (const char* url : {" https://x", "HTTP://Example.com/Path"}) {
    auto checked = checked_external_url(url);
    ASSERT_TRUE(checked.ok()) << checked.error();
    ASSERT_TRUE(open_external_url_blocking(*checked).ok());
  }
  EXPECT_EQ(args_of("open"),
            (std::vector<json>{json{"--", "https://x"}, json{"--", "HTTP://Example.com/Path"}}));
  EXPECT_EQ(opened(), (std::vector<std::string>{"https://x", "HTTP://Example.com/Path"}));
}

TEST(ExternalUrl, only_http_and_https_pass) {
  for (const char* url : {"FTP://x", "file:///etc/passwd", "mailto:a@b", "javascript:alert(1)", "",
                          "https:/x", "-a Calculator"}) {
    EXPECT_EQ(checked_external_url(url).error(),
              std::string("open_external_url: blocked disallowed URL scheme in '") + url + "'")
        << url;
  }
}

}  // namespace
}  // namespace vesperly
