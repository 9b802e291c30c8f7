#include "views/app_bundle_lookup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/fake_clock.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

namespace fs = std::filesystem;

// A home whose Applications folder holds the simulated bundles; the system's application
// folders do not exist on this machine, so HOME/Applications is the one searched.
class AppBundleLookupTest : public ::testing::Test {
 protected:
  std::string bundle(const std::string& relative) {
    home.write_file("Applications/" + relative + "/Contents/Info.plist", "<plist/>");
    return (home.home() / "Applications" / relative).string();
  }
  size_t open_calls() const { return home.calls_of("open").size(); }

  test::TempHome home;
  test::FakeClock clock{50'000'000};
  AppBundleLookup lookup{clock};
};

TEST(BundleKey, ignores_app_suffixes_case_and_punctuation) {
  EXPECT_EQ(bundle_key("Google Chrome.app"), "googlechrome");
  EXPECT_EQ(bundle_key("google-chrome"), "googlechrome");
  EXPECT_EQ(bundle_key("zoom.us.app"), "zoomus");
  EXPECT_EQ(bundle_key("Foo.app.app"), "foo");
  EXPECT_EQ(candidate_bundle_names("Foo.app"), std::vector<std::string>{"Foo.app.app"});
  EXPECT_EQ(candidate_bundle_names("Things"),
            (std::vector<std::string>{"Things.app", "Things3.app", "Things.app"}));
  EXPECT_EQ(candidate_bundle_names("code"), std::vector<std::string>{"code.app"})
      << "aliases compare exactly";
}

TEST_F(AppBundleLookupTest, aliases_and_keys_find_bundles_named_otherwise) {
  const std::string vscode = bundle("Visual Studio Code.app");
  const std::string chrome = bundle("google-chrome.app");
  EXPECT_EQ(lookup.resolve_app_bundle_path("Code"), vscode);
  EXPECT_EQ(lookup.resolve_app_bundle_path("Google Chrome"), chrome);
  EXPECT_EQ(lookup.resolve_app_bundle_path("Electron"), std::nullopt);
  EXPECT_EQ(open_calls(), 0u) << "Electron never reaches the probe; Code and Chrome are found";
}

TEST_F(AppBundleLookupTest, names_without_ascii_letters_find_only_their_own_bundle) {
  const std::string wechat = bundle("微信.app");
  bundle("豆包.app");
  EXPECT_EQ(bundle_key("微信.app"), "#微信");
  EXPECT_EQ(lookup.resolve_app_bundle_path("微信"), wechat);
  lookup.store_index(scan_app_bundles({home.home() / "Applications"}));
  EXPECT_EQ(lookup.resolve_app_bundle_path("微信"), wechat);
  EXPECT_EQ(lookup.resolve_app_bundle_path("—"), std::nullopt);
}

TEST_F(AppBundleLookupTest, the_search_goes_three_levels_deep_and_never_into_a_bundle) {
  const std::string third = bundle("cask/1.0/Deep.app");
  bundle("a/b/c/Deeper.app");
  bundle("Tools.app/Contents/Hidden.app");
  EXPECT_EQ(lookup.resolve_app_bundle_path("Deep"), third);
  EXPECT_EQ(lookup.resolve_app_bundle_path("Deeper"), std::nullopt);
  EXPECT_EQ(lookup.resolve_app_bundle_path("Hidden"), std::nullopt);
}

TEST_F(AppBundleLookupTest, the_index_keeps_the_first_folder_and_passes_over_deleted_bundles) {
  home.write_file("System/Slack.app/Contents/Info.plist", "<plist/>");
  const std::string in_home = bundle("slack.app");
  bundle("Nested/Inner.app");
  auto index = scan_app_bundles({home.home() / "System", home.home() / "Applications"});
  EXPECT_EQ(index.at("slack"), (home.home() / "System/Slack.app").string());
  EXPECT_EQ(index.count("inner"), 0u) << "only the top level is indexed";

  EXPECT_FALSE(lookup.index_stored());
  lookup.store_index(index);
  EXPECT_EQ(lookup.resolve_app_bundle_path("Slack"), (home.home() / "System/Slack.app").string());
  fs::remove_all(home.home() / "System/Slack.app");
  EXPECT_EQ(lookup.resolve_app_bundle_path("Slack"), in_home) << "the search runs instead";
  EXPECT_EQ(lookup.resolve_app_bundle_path("Inner"),
            (home.home() / "Applications/Nested/Inner.app").string());
}

TEST_F(AppBundleLookupTest, the_index_thread_body_scans_once_and_the_search_finds_later_bundles) {
  const std::string notes = bundle("Notes.app");
  run_app_bundle_index(lookup);
  EXPECT_TRUE(lookup.index_stored());
  EXPECT_EQ(lookup.resolve_app_bundle_path("notes"), notes);
  const std::string later = bundle("Installed/Later.app");
  EXPECT_EQ(lookup.resolve_app_bundle_path("Later"), later);
  EXPECT_EQ(open_calls(), 0u);
}

TEST_F(AppBundleLookupTest, the_open_probe_runs_once_per_name_every_300000_ms) {
  EXPECT_EQ(lookup.resolve_app_bundle_path("Ghost"), std::nullopt);
  ASSERT_EQ(open_calls(), 1u);
  EXPECT_EQ(home.calls_of("open")[0]["args"], (nlohmann::json{"-Ra", "Ghost"}));
  clock.advance_ms(299'999);
  EXPECT_EQ(lookup.resolve_app_bundle_path("Ghost"), std::nullopt);
  EXPECT_EQ(open_calls(), 1u);
  clock.advance_ms(1);
  EXPECT_EQ(lookup.resolve_app_bundle_path("Ghost"), std::nullopt);
  EXPECT_EQ(open_calls(), 2u);
}

TEST_F(AppBundleLookupTest, the_probe_accepts_only_an_existing_app_path) {
  const std::string elsewhere = (home.home() / "Elsewhere/Found.app").string();
  home.write_file("Elsewhere/Found.app/Contents/Info.plist", "<plist/>");
  home.write_file("Elsewhere/found.txt", "");
  home.set_faults(
      {{"open",
        {{{"match", "Found"}, {"stdout", "  " + elsewhere + "\n"}},
         {{"match", "Text"}, {"stdout", (home.home() / "Elsewhere/found.txt").string()}},
         {{"match", "Failing"}, {"stdout", elsewhere}, {"exit", 1}}}}});
  EXPECT_EQ(lookup.resolve_app_bundle_path("Found"), elsewhere);
  EXPECT_EQ(lookup.resolve_app_bundle_path("Text"), std::nullopt);
  EXPECT_EQ(lookup.resolve_app_bundle_path("Failing"), std::nullopt);
}

TEST_F(AppBundleLookupTest, a_name_beginning_with_a_dash_never_reaches_open) {
  EXPECT_EQ(lookup.resolve_app_bundle_path("-a"), std::nullopt);
  EXPECT_EQ(lookup.resolve_app_bundle_path("--help"), std::nullopt);
  EXPECT_EQ(open_calls(), 0u);
}

}  // namespace
}  // namespace vesperly
