#include "context/raw_snapshot_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/command_runner.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

using nlohmann::json;
using Labels = std::vector<std::string>;

// A simulated desktop whose frontmost process carries an accessibility tree.
class SimulatedDesktop : public ::testing::Test {
 protected:
  void write_desktop(const json& front_process) const {
    json process = front_process;
    process["pid"] = 501;
    process["name"] = "Mail";
    process["frontmost"] = true;
    if (!process.contains("windows")) process["windows"] = json::array({{{"title", "Inbox"}}});
    json desktop = {{"processes", json::array({process})}};
    home_.write_file("macsim/desktop.json", desktop.dump());
  }

  RawAppSnapshot build(CaptureLevel level, bool frontmost = true, bool privacy = false,
                       std::optional<int64_t> pid = 501) const {
    return build_raw_app_snapshot(1'000, "Mail", std::nullopt, pid, "com.apple.mail", std::nullopt,
                                  level, privacy, frontmost, "Inbox — Mail", std::nullopt,
                                  std::nullopt, std::nullopt, std::nullopt);
  }

  // The scripts run, in order: "focused" or "window" for each osascript call.
  std::vector<std::string> scripts_run() const {
    std::vector<std::string> kinds;
    for (const json& call : home_.calls_of("osascript")) {
      const std::string script = call["args"].size() == 2 ? call["args"][1].get<std::string>() : "";
      EXPECT_EQ(call["args"][0], "-e");
      kinds.push_back(script.find("AXFocusedUIElement") != std::string::npos ? "focused"
                      : script.find("entire contents of front window") != std::string::npos
                          ? "window"
                          : "other");
    }
    return kinds;
  }

  test::TempHome home_;
};

const json kTree = {
    {"focusedElement",
     {{"role", "AXTextArea"}, {"description", ""}, {"title", "Message body"}, {"value", "Hi"}}},
    {"windowItems", json::array({{{"role", "AXTab"}, {"selected", true}, {"title", "Inbox"}},
                                 {{"role", "AXRow"}, {"selected", "true"}, {"name", "Projects"}},
                                 {{"role", "AXHeading"}, {"description", "Today"}},
                                 {{"role", "AXStaticText"}, {"value", "Mail › Inbox / Today"}}})}};

struct GateRow {
  std::string label;
  CaptureLevel level;
  bool frontmost;
  bool privacy;
  std::vector<std::string> scripts;
};

void PrintTo(const GateRow& row, std::ostream* os) { *os << row.label; }

class SnapshotGate : public SimulatedDesktop, public ::testing::WithParamInterface<GateRow> {};

TEST_P(SnapshotGate, reads_the_tree_only_for_the_front_window_at_the_two_deepest_levels) {
  write_desktop(kTree);
  RawAppSnapshot s = build(GetParam().level, GetParam().frontmost, GetParam().privacy);
  EXPECT_EQ(scripts_run(), GetParam().scripts);
  const bool read_items = !GetParam().scripts.empty();
  EXPECT_EQ(s.accessibility.roles_present.empty(), !read_items);
  EXPECT_EQ(s.focused_element.has_value(), GetParam().scripts.size() == 2);
  EXPECT_EQ(s.capture_level, GetParam().level);
  EXPECT_EQ(s.privacy_mode, GetParam().privacy);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, SnapshotGate,
    ::testing::Values(
        GateRow{"app_only", CaptureLevel::kAppOnly, true, false, {}},
        GateRow{"domain_only", CaptureLevel::kDomainOnly, true, false, {}},
        GateRow{"domain_and_title", CaptureLevel::kDomainAndTitle, true, false, {}},
        GateRow{"workspace_context", CaptureLevel::kWorkspaceContext, true, false, {"window"}},
        GateRow{"deep_context", CaptureLevel::kDeepContext, true, false, {"focused", "window"}},
        GateRow{"deep_context_not_frontmost", CaptureLevel::kDeepContext, false, false, {}},
        GateRow{
            "workspace_context_not_frontmost", CaptureLevel::kWorkspaceContext, false, false, {}},
        GateRow{"deep_context_private", CaptureLevel::kDeepContext, true, true, {}}),
    [](const auto& info) { return info.param.label; });

TEST_F(SimulatedDesktop, deep_snapshot_lists_window_items_then_the_focused_element) {
  write_desktop(kTree);
  RawAppSnapshot s = build(CaptureLevel::kDeepContext);
  ASSERT_TRUE(s.focused_element);
  EXPECT_EQ(*s.focused_element,
            (FocusedElementSnapshot{"AXTextArea", "Message body", "Hi", std::nullopt}));
  const AccessibilitySnapshot& a = s.accessibility;
  EXPECT_EQ(a.roles_present, (Labels{"AXTab", "AXRow", "AXHeading", "AXStaticText", "AXTextArea"}));
  EXPECT_EQ(a.visible_labels,
            (Labels{"Inbox", "Projects", "Today", "Mail › Inbox / Today", "Message body"}));
  EXPECT_EQ(a.selected_tabs, (Labels{"Inbox"}));
  EXPECT_EQ(a.selected_sidebar_items, (Labels{"Projects"}));
  EXPECT_EQ(a.headings, (Labels{"Today"}));
  EXPECT_EQ(a.breadcrumbs, (Labels{"Mail", "Inbox", "Today"}));
  EXPECT_TRUE(a.menu_items.empty());
}

// A first item without a role and a focused element without a role keep their fields in place.
TEST_F(SimulatedDesktop, empty_first_fields_do_not_shift_the_others) {
  write_desktop({{"focusedElement", {{"description", "Search"}, {"placeholder", "Find"}}},
                 {"windowItems", json::array({{{"selected", "true"}, {"title", "Drafts"}},
                                              {{"role", "AXTab"}, {"title", "Sent"}}})}});
  RawAppSnapshot s = build(CaptureLevel::kDeepContext);
  ASSERT_TRUE(s.focused_element);
  EXPECT_EQ(*s.focused_element,
            (FocusedElementSnapshot{std::nullopt, "Search", std::nullopt, "Find"}));
  EXPECT_EQ(s.accessibility.roles_present, (Labels{"AXTab"}));
  EXPECT_EQ(s.accessibility.visible_labels, (Labels{"Drafts", "Sent", "Search"}));
  EXPECT_TRUE(s.accessibility.selected_tabs.empty());
}

TEST_F(SimulatedDesktop, value_only_focused_element_has_a_role_and_hint_but_no_label) {
  write_desktop({{"focusedElement", {{"role", "AXTextField"}, {"value", "query"}}}});
  RawAppSnapshot s = build(CaptureLevel::kDeepContext);
  ASSERT_TRUE(s.focused_element);
  EXPECT_EQ(*s.focused_element,
            (FocusedElementSnapshot{"AXTextField", std::nullopt, "query", std::nullopt}));
  EXPECT_EQ(s.accessibility.roles_present, (Labels{"AXTextField"}));
  EXPECT_TRUE(s.accessibility.visible_labels.empty());
}

TEST_F(SimulatedDesktop, window_script_keeps_only_the_first_36_items) {
  json items = json::array();
  for (int i = 0; i < 36; ++i) items.push_back({{"role", "AXGroup"}});
  for (int i = 0; i < 4; ++i) items.push_back({{"role", "AXHeading"}, {"title", "Late"}});
  write_desktop({{"windowItems", items}});
  RawAppSnapshot s = build(CaptureLevel::kWorkspaceContext);
  EXPECT_EQ(s.accessibility.roles_present, (Labels{"AXGroup"}));
  EXPECT_TRUE(s.accessibility.headings.empty());
}

TEST_F(SimulatedDesktop, failing_tool_leaves_the_tree_empty_and_still_builds) {
  write_desktop(kTree);
  home_.set_faults({{"osascript", {{"stderr", "execution error: not allowed (-1743)\n"}}}});
  RawAppSnapshot s = build(CaptureLevel::kDeepContext);
  EXPECT_EQ(scripts_run(), (std::vector<std::string>{"focused", "window"}));
  EXPECT_FALSE(s.focused_element);
  EXPECT_EQ(s.accessibility, AccessibilitySnapshot{});
  EXPECT_EQ(s.app_name, "Mail");
  EXPECT_EQ(s.window_title, "Inbox — Mail");
}

TEST_F(SimulatedDesktop, front_process_without_a_tree_answers_nothing) {
  write_desktop(json::object());
  RawAppSnapshot s = build(CaptureLevel::kDeepContext);
  EXPECT_FALSE(s.focused_element);
  EXPECT_EQ(s.accessibility, AccessibilitySnapshot{});
}

TEST_F(SimulatedDesktop, unrecognised_script_fails_loudly) {
  auto output = run_command("osascript", {"-e", "return 42"});
  ASSERT_TRUE(output.ok()) << output.error();
  EXPECT_NE(output->exit_code, 0);
  EXPECT_NE(output->stderr_text.find("return 42"), std::string::npos);
  EXPECT_TRUE(output->stdout_text.empty());
}

struct PidRow {
  int64_t given;
  std::optional<uint32_t> kept;
};

class SnapshotPid : public ::testing::TestWithParam<PidRow> {};

TEST_P(SnapshotPid, keeps_only_pids_in_the_unsigned_32_bit_range) {
  test::TempHome home;
  RawAppSnapshot s =
      build_raw_app_snapshot(7, "Terminal", std::nullopt, GetParam().given, std::nullopt,
                             std::nullopt, CaptureLevel::kAppOnly, false, true, std::nullopt,
                             std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(s.pid, GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(Limits, SnapshotPid,
                         ::testing::Values(PidRow{-1, std::nullopt}, PidRow{0, 0u},
                                           PidRow{4294967295, 4294967295u},
                                           PidRow{4294967296, std::nullopt}));

TEST(SnapshotAssembly, copies_arguments_and_profiles_the_application) {
  test::TempHome home;
  RawAppSnapshot s =
      build_raw_app_snapshot(1'700'000'000'000, "Visual Studio Code", std::nullopt, std::nullopt,
                             std::nullopt, std::nullopt, CaptureLevel::kDomainAndTitle, true, false,
                             " main.cc ", "https://x.test/a", "x.test", "/tmp/main.cc", "/tmp");
  EXPECT_EQ(s.captured_at_ms, 1'700'000'000'000);
  EXPECT_EQ(s.app_name, "VS Code");
  EXPECT_EQ(s.process_name, "Visual Studio Code");
  EXPECT_EQ(s.app_family, AppFamily::kUnknown);
  EXPECT_EQ(s.engine, std::nullopt);
  EXPECT_EQ(s.bundle_id, std::nullopt);
  EXPECT_EQ(s.pid, std::nullopt);
  EXPECT_EQ(s.window_title, " main.cc ");  // handed over untrimmed
  EXPECT_EQ(s.url, "https://x.test/a");
  EXPECT_EQ(s.domain, "x.test");
  EXPECT_EQ(s.document_path, "/tmp/main.cc");
  EXPECT_EQ(s.cwd, "/tmp");
  EXPECT_TRUE(s.privacy_mode);
  EXPECT_TRUE(home.calls_of("osascript").empty());
}

}  // namespace
}  // namespace vesperly
