// The sampling pass's windows as snapshots: in listing order with their metadata, one for
// identical windows, the front application alone without a window list, each on the screen it
// overlaps most, and what private mode, an excluded application and the app-only level leave.
#include "capture/tick/sampling_pass.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testing/sampling_pass_test_support.h"

namespace vesperly {
namespace {

using nlohmann::json;
using test::meta;
using test::SamplingPass;
using test::window;
using test::working_desktop;

TEST_F(SamplingPass, desktop_windows_become_snapshots_in_listing_order) {
  const std::string project = folder("src/widgets", /*repository=*/true);
  const std::string service = folder("src/widgets/services/api");
  desktop(working_desktop(project, service));
  std::vector<CaptureSnapshot> snapshots = pass();

  // The 49-point window is gone; the one of exactly 50 by 50 stays.
  ASSERT_EQ(snapshots.size(), 5u);
  std::vector<std::string> titles;
  for (const auto& s : snapshots) titles.push_back(meta(s).value("windowTitle", ""));
  EXPECT_EQ(titles, (std::vector<std::string>{
                        "zsh — 80×24", "tests — 120×40", "main.cc — widgets",
                        "Fix login race · Pull Request #42 - github.com - Google Chrome", "Tiny"}));

  // The terminal's own directory is "/": the longest directory among its descendants counts.
  for (int i : {0, 1}) {
    const CaptureSnapshot& term = snapshots[i];
    EXPECT_EQ(term.app_name, "Terminal");
    EXPECT_TRUE(term.is_frontmost_window);
    EXPECT_EQ(meta(term)["cwd"], service);
    EXPECT_EQ(meta(term)["workspaceHint"], "widgets");
    EXPECT_EQ(meta(term)["processId"], 300);
    EXPECT_EQ(term.icon_url, "icon:Terminal");
  }

  // A generic process name is replaced by the name of the bundle its executable runs from.
  const CaptureSnapshot& editor = snapshots[2];
  EXPECT_EQ(editor.app_name, "Visual Studio Code");
  EXPECT_EQ(editor.source_type, "app");
  EXPECT_FALSE(editor.is_frontmost_window);
  EXPECT_FALSE(meta(editor).contains("cwd"));

  // A background browser window: the page name from the title, the domain guessed from it.
  const CaptureSnapshot& page = snapshots[3];
  EXPECT_EQ(page.source_type, "browser");
  EXPECT_EQ(page.app_name, "Google Chrome");
  EXPECT_EQ(page.title, "Fix login race");
  EXPECT_EQ(page.domain, "github.com");
  EXPECT_EQ(page.icon_url, "favicon:github.com");
  EXPECT_EQ(meta(page)["activeDetail"], "Fix login race");
  EXPECT_EQ(meta(page)["detailType"], "tab");
  EXPECT_EQ(meta(page)["inferredDomain"], "github.com");
  EXPECT_TRUE(meta(page)["tabKey"].is_string());
  EXPECT_FALSE(meta(page).contains("browserUrl"));

  for (const auto& s : snapshots) {
    EXPECT_EQ(s.timestamp_ms, kNow);
    EXPECT_EQ(s.capture_level, "domain_and_title");
    EXPECT_TRUE(s.resolved_context.has_value());
    EXPECT_TRUE(meta(s).contains("resolvedContext"));
  }
}

TEST_F(SamplingPass, private_mode_runs_no_window_probe) {
  desktop(working_desktop("/", "/"));
  std::vector<CaptureSnapshot> snapshots = pass("full", /*private_mode=*/true);
  ASSERT_EQ(snapshots.size(), 1u);
  const CaptureSnapshot& s = snapshots[0];
  EXPECT_EQ(s.source_type, "system");
  EXPECT_EQ(s.app_name, "Private Mode");
  EXPECT_EQ(s.capture_level, "deep_context");
  EXPECT_TRUE(s.is_private);
  EXPECT_TRUE(s.is_frontmost_window);
  EXPECT_FALSE(s.metadata.has_value());
  EXPECT_FALSE(s.icon_url.has_value());
  EXPECT_TRUE(calls_of("osascript").empty());
  EXPECT_EQ(calls_of("ioreg").size(), 1u);
}

TEST_F(SamplingPass, identical_windows_give_one_snapshot) {
  desktop({{"processes",
            {{{"pid", 10},
              {"name", "Preview"},
              {"windows",
               {window("a.pdf", 0, 0, 500, 500), window("a.pdf", 0, 0, 500, 500),
                window("a.pdf", 1, 0, 500, 500)}}}}}});
  EXPECT_EQ(pass().size(), 2u);
}

TEST_F(SamplingPass, without_a_window_list_the_front_application_stands_alone) {
  desktop({{"processes",
            {{{"pid", 10},
              {"name", "Finder"},
              {"frontmost", true},
              {"bundleId", "com.apple.finder"}}}}});
  answer("osascript", "AXMinimized", "", 1);
  std::vector<CaptureSnapshot> snapshots = pass();
  ASSERT_EQ(snapshots.size(), 1u);
  EXPECT_EQ(snapshots[0].app_name, "Finder");
  EXPECT_EQ(snapshots[0].source_type, "app");
  EXPECT_TRUE(snapshots[0].is_frontmost_window);
  EXPECT_FALSE(snapshots[0].metadata.has_value());
  EXPECT_FALSE(snapshots[0].resolved_context.has_value());
  EXPECT_FALSE(snapshots[0].screen_name.has_value());

  desktop(json::object());
  EXPECT_TRUE(pass().empty());
}

TEST_F(SamplingPass, app_only_level_keeps_browser_windows_bare) {
  desktop({{"processes",
            {{{"pid", 20},
              {"name", "Firefox"},
              {"windows", {window("Story - news.example.com - Firefox", 0, 0, 1000, 800)}}}}}});
  auto snapshots = pass("app_only");
  EXPECT_EQ(snapshots[0].source_type, "browser");
  EXPECT_FALSE(snapshots[0].domain.has_value());
  EXPECT_FALSE(meta(snapshots[0]).contains("inferredDomain"));
  EXPECT_FALSE(meta(snapshots[0]).contains("tabKey"));
  EXPECT_EQ(snapshots[0].icon_url, "icon:Firefox");
}

TEST_F(SamplingPass, windows_are_placed_on_the_screen_they_overlap_most) {
  json left = {{"name", "Built-in"}, {"x", 0}, {"y", 0}, {"w", 1000}, {"h", 800}};
  json right = {{"x", 1000}, {"y", 0}, {"w", 1000}, {"h", 800}};
  desktop(
      {{"processes",
        {{{"pid", 40},
          {"name", "Preview"},
          {"windows",
           {window("mostly right", 900, 0, 400, 400), window("far away", 5000, 100, 400, 400)}}}}},
       {"monitors", {left, right}}});
  auto snapshots = pass();
  EXPECT_EQ(snapshots[0].screen_index, 1);
  EXPECT_EQ(snapshots[0].screen_name, "Right Display");
  EXPECT_EQ(meta(snapshots[0])["displayId"], "geom:1000x800@1000,0");
  EXPECT_EQ(snapshots[1].screen_index, 1);  // nearest by centre

  // Without a monitor list the identity still names a display token.
  desktop({{"processes",
            {{{"pid", 40}, {"name", "Preview"}, {"windows", {window("w", 23, -24, 1440, 60)}}}}}});
  auto unplaced = pass();
  EXPECT_EQ(unplaced[0].screen_name, "Main Display");
  EXPECT_EQ(meta(unplaced[0])["windowIdentity"],
            "pid:40::display:geom:unknown::bounds:16:-32:1440:64");
  EXPECT_EQ(meta(unplaced[0])["windowBounds"],
            json({{"x", 23}, {"y", -24}, {"w", 1440}, {"h", 60}}));
}

TEST_F(SamplingPass, excluded_applications_match_without_case_or_blanks) {
  desktop({{"processes",
            {{{"pid", 60}, {"name", "Messages"}, {"windows", {window("Chat", 0, 0, 900, 700)}}},
             {{"pid", 61},
              {"name", "Safari"},
              {"windows", {window("Bank - bank.example - Safari", 0, 0, 900, 700)}}}}}});
  auto snapshots = pass("domain_and_title", false, {"  messages "}, {"bank.example"});
  EXPECT_TRUE(snapshots[0].excluded);
  EXPECT_TRUE(snapshots[1].excluded);
  EXPECT_EQ(snapshots[1].domain, "bank.example");
}

}  // namespace
}  // namespace vesperly
