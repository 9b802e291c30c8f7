// The sampling pass's front browser: its tab read by script without a window list, the
// extension's context preferred and no script run while it is connected, and a context without
// a URL taken for none.
#include "capture/tick/sampling_pass.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bridge/extension_state.h"
#include "testing/sampling_pass_test_support.h"

namespace vesperly {
namespace {

using nlohmann::json;
using test::meta;
using test::SamplingPass;
using test::window;
using test::working_desktop;

TEST_F(SamplingPass, a_front_browser_without_a_window_list_still_reports_its_tab) {
  desktop(
      {{"processes", {{{"pid", 11}, {"name", "Safari"}, {"frontmost", true}}}},
       {"browsers", {{"Safari", {{"url", "https://WWW.Example.org/a"}, {"title", "A page"}}}}}});
  answer("osascript", "AXMinimized", "", 1);
  std::vector<CaptureSnapshot> snapshots = pass("domain_and_title", false, {}, {"example.org"});
  ASSERT_EQ(snapshots.size(), 1u);
  const CaptureSnapshot& s = snapshots[0];
  EXPECT_EQ(s.source_type, "browser");
  EXPECT_EQ(s.domain, "WWW.Example.org");
  EXPECT_EQ(s.title, "A page");
  // The domain as it stands, not normalised.
  EXPECT_EQ(s.icon_url, "favicon:WWW.Example.org");
  EXPECT_EQ(meta(s)["browserUrl"], "https://WWW.Example.org/a");
  EXPECT_EQ(meta(s)["detailType"], "tab");
  // The fallback compares only the application with the exclusions.
  EXPECT_FALSE(s.excluded);
  EXPECT_FALSE(s.resolved_context.has_value());
}

TEST_F(SamplingPass, front_browser_prefers_the_extension_and_never_scripts_while_it_is_connected) {
  desktop({{"processes",
            {{{"pid", 20},
              {"name", "Google Chrome"},
              {"frontmost", true},
              {"windows", {window("Docs - Google Chrome", 0, 0, 1000, 800)}}}}},
           {"browsers",
            {{"Google Chrome", {{"url", "https://docs.example.org/guide"}, {"title", "Guide"}}}}}});
  // Not connected: the browser's own tab script answers.
  std::vector<CaptureSnapshot> scripted = pass();
  ASSERT_EQ(scripted.size(), 1u);
  EXPECT_EQ(scripted[0].domain, "docs.example.org");
  EXPECT_EQ(scripted[0].title, "Guide");
  EXPECT_EQ(meta(scripted[0])["browserUrl"], "https://docs.example.org/guide");
  EXPECT_FALSE(meta(scripted[0]).contains("extensionEnriched"));

  // Seen 30 s ago without a fresh context for this browser: nothing is scripted.
  extension_seen(30'000);
  const size_t scripts_before = scripts().size();
  std::vector<CaptureSnapshot> quiet = pass();
  EXPECT_EQ(scripts().size(), scripts_before + 1);  // the window list only
  EXPECT_FALSE(quiet[0].domain.has_value());
  EXPECT_FALSE(meta(quiet[0]).contains("browserUrl"));

  ExtensionContext context;
  context.url = "https://review.example.com/pr/7";
  context.title = "Review #7";
  context.browser_name = "Chrome Beta";
  context.meeting_active = false;
  context.meeting_provider = "  ";
  context.tab_group_name = "Work";
  extension_context("google chrome", context);
  std::vector<CaptureSnapshot> enriched = pass("domain_and_title", false, {"chrome beta"});
  const CaptureSnapshot& s = enriched[0];
  EXPECT_EQ(s.app_name, "Chrome Beta");
  EXPECT_EQ(s.domain, "review.example.com");
  EXPECT_EQ(s.title, "Review #7");
  EXPECT_EQ(s.icon_url, "favicon:review.example.com");
  EXPECT_EQ(meta(s)["browserName"], "Chrome Beta");
  EXPECT_EQ(meta(s)["extensionEnriched"], true);
  EXPECT_EQ(meta(s)["tabGroupName"], "Work");
  EXPECT_EQ(meta(s)["meetingActive"], false);
  EXPECT_FALSE(meta(s).contains("meetingProvider"));
  // The extension's browser name is the one the exclusion list is compared with.
  EXPECT_TRUE(s.excluded);
}

TEST_F(SamplingPass, a_context_without_url_is_no_context) {
  desktop({{"processes",
            {{{"pid", 20},
              {"name", "Safari"},
              {"frontmost", true},
              {"windows", {window("Start", 0, 0, 1000, 800)}}}}},
           {"browsers", {{"Safari", {{"url", "https://news.example.net/"}, {"title", "News"}}}}}});
  ExtensionContext empty_url;
  empty_url.url = "";
  empty_url.title = "ignored";
  extension_context("safari", empty_url);
  EXPECT_EQ(pass()[0].domain, "news.example.net");
}

}  // namespace
}  // namespace vesperly
