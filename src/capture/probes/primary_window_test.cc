#include "capture/probes/primary_window.h"
#include "testing/metadata_json.h"

#include <gtest/gtest.h>

namespace vesperly {
namespace {

using nlohmann::json;

CaptureSnapshot window(std::string source, std::string app, int32_t screen, bool front = false,
                       json metadata = json::object()) {
  CaptureSnapshot s;
  s.source_type = std::move(source);
  s.app_name = std::move(app);
  s.title = s.app_name;
  s.screen_index = screen;
  s.is_frontmost_window = front;
  s.metadata = test::metadata_of(metadata);
  return s;
}

json bounds(int64_t w, int64_t h) {
  return {{"windowBounds", {{"x", 0}, {"y", 0}, {"w", w}, {"h", h}}}};
}

TEST(PrimaryWindow, a_single_window_gets_only_the_selection_members) {
  CaptureSnapshot only = window("app", "Code", 0, true, json{{"displayId", "d1"}});
  PrimaryChoice choice = choose_primary_snapshot({only}, true);
  EXPECT_EQ(test::metadata_json(*choice.snapshot.metadata),
            (json{{"displayId", "d1"},
                  {"frontmostAppName", "Code"},
                  {"frontmostSourceType", "app"},
                  {"primarySelectionMode", "frontmost_window"},
                  {"primarySelectionReason", "frontmost_window"}}));
}

TEST(PrimaryWindow, metadata_that_is_not_an_object_starts_over_and_unnamed_front_adds_no_name) {
  CaptureSnapshot only = window("system", "", 0, true, json::array());
  only.app_name.reset();
  PrimaryChoice choice = choose_primary_snapshot({only}, false);
  EXPECT_EQ(test::metadata_json(*choice.snapshot.metadata),
            (json{{"frontmostSourceType", "system"},
                  {"primarySelectionMode", "frontmost_window"},
                  {"primarySelectionReason", "frontmost_window"}}));
}

TEST(PrimaryWindow, without_a_frontmost_mark_the_first_window_is_in_front) {
  PrimaryChoice choice =
      choose_primary_snapshot({window("app", "Mail", 0), window("app", "Notes", 0)}, false);
  EXPECT_EQ(choice.frontmost_index, 0u);
  EXPECT_EQ(choice.snapshot.app_name, "Mail");
}

TEST(PrimaryWindow, connected_extension_prefers_a_native_window_on_another_screen) {
  std::vector<CaptureSnapshot> pass = {
      window("browser", "Google Chrome", 0, true, json{{"displayId", "main"}}),
      window("app", "Code", 1, false, json{{"documentPath", "/src/a.cc"}, {"displayId", "side"}}),
      window("app", "Slack", 1)};
  PrimaryChoice seen = choose_primary_snapshot(pass, true);
  EXPECT_EQ(seen.snapshot.app_name, "Code");
  EXPECT_EQ(seen.mode, "native_visible_context");
  const json m = test::metadata_json(*seen.snapshot.metadata);
  EXPECT_EQ(m["primarySelectionReason"], "extension_connected_browser_frontmost");
  EXPECT_EQ(m["frontmostAppName"], "Google Chrome");
  EXPECT_EQ(m["frontmostSourceType"], "browser");
  EXPECT_EQ(m["primaryDisplayId"], "side");
  EXPECT_EQ(m["visibleWindowCount"], 3);
  EXPECT_EQ(m["visibleScreenCount"], 2);
  EXPECT_EQ(m["visibleDisplayCount"], 2);
  EXPECT_EQ(m["multiScreenActive"], true);
  // Slack is on the primary's own screen; the only window elsewhere is the frontmost one.
  EXPECT_EQ(m["hadSecondaryWindows"], false);
  ASSERT_TRUE(m["visibleContexts"].is_array());
  EXPECT_EQ(m["visibleContexts"].size(), 3u);
  EXPECT_EQ(m["visibleContexts"][1]["appName"], "Code");

  PrimaryChoice unseen = choose_primary_snapshot(pass, false);
  EXPECT_EQ(unseen.snapshot.app_name, "Google Chrome");
  EXPECT_EQ(unseen.mode, "frontmost_window");
  EXPECT_EQ(test::metadata_json(*unseen.snapshot.metadata)["hadSecondaryWindows"], true);
}

TEST(PrimaryWindow, candidates_exclude_browsers_excluded_windows_and_the_browser_screen) {
  CaptureSnapshot excluded = window("app", "Code", 1);
  excluded.excluded = true;
  std::vector<CaptureSnapshot> pass = {window("browser", "Safari", 0, true),
                                       window("app", "Terminal", 0), excluded,
                                       window("browser", "Firefox", 1)};
  PrimaryChoice choice = choose_primary_snapshot(pass, true);
  EXPECT_EQ(choice.snapshot.app_name, "Safari");
  EXPECT_EQ(choice.reason, "frontmost_window");
  const json m = test::metadata_json(*choice.snapshot.metadata);
  EXPECT_EQ(m["multiWindowActive"], true);
  EXPECT_EQ(m["primaryDisplayId"], "unknown");
}

TEST(PrimaryWindow, ranking_prefers_strength_then_area_then_title_then_the_later_window) {
  auto choose = [](std::vector<CaptureSnapshot> others) {
    others.insert(others.begin(), window("browser", "Safari", 0, true));
    return *choose_primary_snapshot(others, true).snapshot.app_name;
  };
  // Strong (editor) beats medium (chat) beats weak, whatever the sizes.
  EXPECT_EQ(choose({window("app", "Calculator", 1, false, bounds(4000, 4000)),
                    window("app", "Slack", 1, false, bounds(100, 100)),
                    window("app", "Code", 1, false, bounds(60, 60))}),
            "Code");
  EXPECT_EQ(choose({window("app", "Calculator", 1, false, bounds(4000, 4000)),
                    window("app", "Slack", 1, false, bounds(100, 100))}),
            "Slack");
  // Equal strength: the larger window.
  EXPECT_EQ(choose({window("app", "Calculator", 1, false, bounds(800, 600)),
                    window("app", "Preview", 1, false, bounds(400, 300))}),
            "Calculator");
  // Equal area: a titled window beats an untitled one; a complete tie goes to the later one.
  CaptureSnapshot untitled = window("app", "Preview", 1, false, bounds(400, 300));
  untitled.title = "  ";
  EXPECT_EQ(choose({window("app", "Calculator", 1, false, bounds(400, 300)), untitled}),
            "Calculator");
  EXPECT_EQ(choose({window("app", "Calculator", 1, false, bounds(400, 300)),
                    window("app", "Preview", 1, false, bounds(400, 300))}),
            "Preview");
}

TEST(PrimaryWindow, rank_reads_strength_and_area_from_what_the_pass_recorded) {
  EXPECT_EQ(rank_visible_context(0, window("browser", "Code", 0)).strength, 0);
  EXPECT_EQ(
      rank_visible_context(0, window("app", "Calculator", 0, false, {{"cwd", "/src"}})).strength,
      3);
  EXPECT_EQ(rank_visible_context(0, window("app", "Calculator", 0, false, {{"cwd", ""}})).strength,
            1);
  for (const char* app : {"Xcode", "kitty", "Hyper"}) {
    EXPECT_EQ(rank_visible_context(0, window("app", app, 0)).strength, 3) << app;
  }
  EXPECT_EQ(rank_visible_context(0, window("app", "x", 0, false, bounds(1440, 875))).area,
            1'260'000);
  // Bounds that are not whole numbers, missing or absurd give no area.
  json fractional = {{"windowBounds", {{"w", 10.5}, {"h", 10}}}};
  json missing = {{"windowBounds", {{"w", 10}}}};
  json huge = {{"windowBounds", {{"w", 18446744073709551615ULL}, {"h", 2}}}};
  json overflowing = {{"windowBounds", {{"w", 4'000'000'000'000LL}, {"h", 4'000'000'000LL}}}};
  for (const json& m : {fractional, missing, huge, overflowing}) {
    EXPECT_EQ(rank_visible_context(0, window("app", "x", 0, false, m)).area, 0) << m.dump();
  }
  EXPECT_EQ(rank_visible_context(0, window("app", "x", 0, false, bounds(-10, 5))).area, -50);
}

TEST(PrimaryWindow, two_windows_on_one_screen) {
  PrimaryChoice choice =
      choose_primary_snapshot({window("app", "Code", 0, true), window("app", "Notes", 0)}, false);
  const json m = test::metadata_json(*choice.snapshot.metadata);
  EXPECT_EQ(m["multiWindowActive"], true);
  EXPECT_EQ(m["multiScreenActive"], false);
  EXPECT_EQ(m["visibleScreenCount"], 1);
  EXPECT_EQ(m["visibleDisplayCount"], 1);
  EXPECT_EQ(m["hadSecondaryWindows"], false);
}

}  // namespace
}  // namespace vesperly
