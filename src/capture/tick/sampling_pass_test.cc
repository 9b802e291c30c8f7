#include "capture/tick/sampling_pass.h"

#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "bridge/extension_state.h"
#include "capture/core/capture_environment.h"
#include "capture/core/capture_icons.h"
#include "testing/fake_clock.h"
#include "testing/metadata_json.h"
#include "testing/probe_fixture_test_support.h"

namespace vesperly {
namespace {

using nlohmann::json;

constexpr int64_t kNow = 1'700'000'000'000;

json window(const std::string& title, int x, int y, int w, int h) {
  return {{"title", title}, {"x", x}, {"y", y}, {"w", w}, {"h", h}};
}

// Icons that name what was asked for.
struct NamingIcons final : CaptureIcons {
  std::optional<std::string> cached_app_icon(const AppHandle&, const std::string&) override {
    return std::nullopt;
  }
  std::optional<std::string> request_app_icon(const AppHandle&, std::string_view name,
                                              std::optional<int32_t>) override {
    return "icon:" + std::string(name);
  }
  std::optional<std::string> favicon_url(std::string_view domain) override {
    return "favicon:" + std::string(domain);
  }
};

class SamplingPass : public test::ProbeTest {
 protected:
  SamplingPass() {
    auto env = std::make_shared<CaptureEnvironment>();
    env->clock = clock_;
    app_.manage(env);
    install_capture_icons(app_, std::make_shared<NamingIcons>());
  }

  std::vector<CaptureSnapshot> pass(const std::string& level = "domain_and_title",
                                    bool private_mode = false,
                                    const std::vector<std::string>& excluded_apps = {},
                                    const std::vector<std::string>& excluded_domains = {}) {
    auto result =
        collect_window_snapshots(app_, level, private_mode, excluded_apps, excluded_domains);
    EXPECT_TRUE(result.ok());
    return result.ok() ? *result : std::vector<CaptureSnapshot>{};
  }

  // A folder under the temporary home, with a ".git" inside when it is a repository.
  std::string folder(const std::string& relative, bool repository = false) {
    std::filesystem::path path = home_.home() / relative;
    std::filesystem::create_directories(path);
    if (repository) std::filesystem::create_directories(path / ".git");
    return path.string();
  }

  void extension_seen(int64_t ago_ms) {
    record_bridge_transport(app_, extension_state(app_), "http", test::FakeClock(kNow - ago_ms));
  }
  void extension_context(const std::string& browser, ExtensionContext context) {
    context.updated_at_ms = kNow - 1'000;
    (**extension_state(app_).contexts.lock("test"))[browser] = std::move(context);
  }

  size_t tool_runs() { return home_.calls().size(); }

  std::shared_ptr<test::FakeClock> clock_ = std::make_shared<test::FakeClock>(kNow, 0);
  AppHandle app_;
};

// The metadata as the tick lets it leave, with the resolver's nested records written in.
json meta(CaptureSnapshot s) {
  write_resolution_records(s);
  return test::metadata_json(*s.metadata);
}

// The desktop of the done-when list: a front terminal whose shell sits in a project, an Electron
// editor, a background browser window, and two small windows at the size limit.
json working_desktop(const std::string& project, const std::string& service) {
  return {
      {"processes",
       {{{"pid", 300},
         {"name", "Terminal"},
         {"bundleId", "com.apple.Terminal"},
         {"frontmost", true},
         {"cwd", "/"},
         {"windows",
          {window("zsh — 80×24", 0, 25, 800, 600), window("tests — 120×40", 820, 25, 800, 600)}}},
        {{"pid", 301}, {"ppid", 300}, {"name", "zsh"}, {"app", false}, {"cwd", project}},
        {{"pid", 302}, {"ppid", 301}, {"name", "node"}, {"app", false}, {"cwd", service}},
        {{"pid", 303}, {"ppid", 300}, {"name", "login"}, {"app", false}, {"cwd", "/"}},
        {{"pid", 400},
         {"name", "Electron"},
         {"executable", "/Applications/Visual Studio Code.app/Contents/MacOS/Electron"},
         {"windows", {window("main.cc — widgets", 0, 25, 1440, 875)}}},
        {{"pid", 500},
         {"name", "Google Chrome"},
         {"bundleId", "com.google.Chrome"},
         {"windows",
          {window("Fix login race · Pull Request #42 - github.com - Google Chrome", 100, 100, 1200,
                  800),
           window("Picture in picture", 0, 0, 49, 800), window("Tiny", 0, 0, 50, 50)}}}}}};
}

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

TEST_F(SamplingPass, one_pass_asks_each_process_for_its_directory_and_descendants_once) {
  desktop(working_desktop(folder("src/widgets", true), folder("src/widgets/api")));
  pass();
  // Two front terminal windows, three processes below the terminal: one process table, one
  // directory lookup per process, one executable lookup for the generic Electron process.
  EXPECT_EQ(calls_of("lsof").size(), 4u);  // the terminal and its three descendants
  std::map<std::string, int> ps_runs;
  for (const auto& call : calls_of("ps")) ps_runs[call["args"].dump()]++;
  EXPECT_EQ(ps_runs, (std::map<std::string, int>{{R"(["-axo","pid=,ppid="])", 1},
                                                 {R"(["-p","400","-o","comm="])", 1}}));
  // The window list, the front window's document, the idle reading: one each.
  const size_t per_pass = tool_runs();
  EXPECT_EQ(per_pass, 1u /*window list*/ + 1u /*idle*/ + 1u /*document*/ + 4u + 2u);
  pass();
  EXPECT_EQ(tool_runs(), 2 * per_pass);
}

TEST_F(SamplingPass, the_front_process_accessibility_texts_are_read_once_for_all_its_windows) {
  desktop({{"processes",
            {{{"pid", 70},
              {"name", "Pages"},
              {"frontmost", true},
              {"focusedElement", {{"role", "AXTextArea"}, {"description", "Body"}}},
              {"windows", {window("Report", 0, 0, 900, 700), window("Letter", 0, 0, 600, 500)}}},
             {{"pid", 71}, {"name", "Preview"}, {"windows", {window("a.pdf", 0, 0, 500, 500)}}}}}});
  auto snapshots = pass("deep_context");
  ASSERT_EQ(snapshots.size(), 3u);
  int focused_scripts = 0;
  for (const std::string& script : scripts())
    focused_scripts += script.find("AXFocusedUIElement") != std::string::npos;
  EXPECT_EQ(focused_scripts, 1);
  const json first = meta(snapshots[0])["rawContext"];
  EXPECT_EQ(first["focusedElement"]["role"], "AXTextArea");
  EXPECT_EQ(meta(snapshots[1])["rawContext"]["focusedElement"], first["focusedElement"]);
  EXPECT_EQ(meta(snapshots[1])["rawContext"]["accessibility"], first["accessibility"]);
  EXPECT_TRUE(meta(snapshots[2])["rawContext"]["focusedElement"].is_null());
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

TEST_F(SamplingPass, spotify_windows_carry_the_playing_track) {
  json spotify = {
      {"pid", 30}, {"name", "Spotify"}, {"windows", {window("Spotify Premium", 0, 0, 900, 700)}}};
  struct Case {
    json player;
    std::optional<std::string> title, album;
  };
  for (const Case& c :
       {Case{{{"state", "paused"}, {"track", "Song"}, {"artist", "Band"}, {"album", "Record"}},
             "Song",
             "Record"},
        Case{{{"state", "playing"}, {"track", "Song"}, {"artist", "Band"}}, "Song", std::nullopt},
        Case{{{"state", "stopped"}, {"track", "Song"}}, std::nullopt, std::nullopt},
        Case{{{"state", "playing"}, {"track", ""}, {"artist", "Band"}},
             std::nullopt,
             std::nullopt}}) {
    desktop({{"processes", {spotify}}, {"spotify", c.player}});
    const auto snapshots = pass();
    const json& m = meta(snapshots[0]);
    SCOPED_TRACE(c.player.dump());
    EXPECT_EQ(m.contains("mediaTitle"), c.title.has_value());
    if (c.title) {
      EXPECT_EQ(m["mediaTitle"], *c.title);
      EXPECT_EQ(m["mediaArtist"], "Band");
    }
    EXPECT_EQ(m.contains("mediaAlbum"), c.album.has_value());
  }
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

TEST_F(SamplingPass, a_front_notes_document_names_its_project_when_nothing_else_did) {
  const std::string repo = folder("notes/journal", true);
  desktop({{"processes",
            {{{"pid", 50},
              {"name", "Obsidian"},
              {"frontmost", true},
              {"document", repo + "/today.md"},
              {"windows", {window("today", 0, 0, 900, 700)}}}}}});
  const auto snapshots = pass();
  const json& m = meta(snapshots[0]);
  EXPECT_EQ(m["documentPath"], repo + "/today.md");
  EXPECT_EQ(m["workspaceHint"], "journal");
  EXPECT_FALSE(m.contains("cwd"));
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
