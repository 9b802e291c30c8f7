#include "context/app_family.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "context/text_fold.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

namespace fs = std::filesystem;

// Application bundles are real folders under a temporary home; "{root}" in a row's paths stands
// for that home.
class BundleFolder : public ::testing::Test {
 protected:
  std::string root() const { return home_.home().string(); }
  std::string at(std::string_view text) const { return replace_all(text, "{root}", root()); }

  void make_bundle(std::string_view bundle, const std::vector<std::string>& frameworks,
                   const std::optional<std::string>& plist = std::nullopt) const {
    fs::path path = at(bundle);
    fs::create_directories(path / "Contents" / "MacOS");
    for (const std::string& framework : frameworks) {
      fs::create_directories(path / "Contents" / "Frameworks" / framework);
    }
    if (plist) std::ofstream(path / "Contents" / "Info.plist", std::ios::binary) << *plist;
  }

  test::TempHome home_;
};

struct FamilyRow {
  std::string label;
  std::string bundle;  // created when not empty
  std::vector<std::string> frameworks;
  std::optional<std::string> plist;
  std::optional<std::string> bundle_id;
  std::optional<std::string> executable;
  std::optional<std::string> process_name;
  std::string app_name;
  AppFamily family;
  std::optional<BrowserEngine> engine;
  std::string name;
};

void PrintTo(const FamilyRow& row, std::ostream* os) { *os << row.label; }

class DetectAppFamily : public BundleFolder, public ::testing::WithParamInterface<FamilyRow> {};

TEST_P(DetectAppFamily, profiles_family_engine_and_display_name) {
  const FamilyRow& row = GetParam();
  if (!row.bundle.empty()) make_bundle(row.bundle, row.frameworks, row.plist);
  std::optional<std::string> executable;
  if (row.executable) executable = at(*row.executable);
  AppProfile profile = detect_app_family(row.app_name, row.bundle_id, executable, row.process_name);
  EXPECT_EQ(profile.family, row.family);
  EXPECT_EQ(profile.engine, row.engine);
  EXPECT_EQ(profile.name, row.name);
}

constexpr auto kChromium = BrowserEngine::kChromium;
const std::string kElectron = "Electron Framework.framework";

INSTANTIATE_TEST_SUITE_P(
    Bundles, DetectAppFamily,
    ::testing::Values(
        FamilyRow{"chrome_id_without_executable",
                  "",
                  {},
                  {},
                  "com.google.Chrome",
                  {},
                  "Google Chrome",
                  "Google Chrome",
                  AppFamily::kChromium,
                  kChromium,
                  "Chrome"},
        FamilyRow{"chrome_named_after_its_bundle_folder",
                  "{root}/Apps/Google Chrome.app",
                  {},
                  {},
                  "com.google.Chrome",
                  "{root}/Apps/Google Chrome.app/Contents/MacOS/Google Chrome",
                  "Google Chrome",
                  "Google Chrome",
                  AppFamily::kChromium,
                  kChromium,
                  "Google Chrome"},
        FamilyRow{"electron_framework",
                  "{root}/Visual Studio Code.app",
                  {kElectron},
                  {},
                  "com.microsoft.VSCode",
                  "{root}/Visual Studio Code.app/Contents/MacOS/Electron",
                  "Code",
                  "Code",
                  AppFamily::kElectron,
                  kChromium,
                  "VS Code"},
        FamilyRow{"web_app_shim_plist",
                  "{root}/Docs.app",
                  {},
                  "<plist><key>CrAppModeShortcutID</key><string>org.chromium.shortcut</string>"
                  "</plist>",
                  "com.example.docs-shim",
                  "{root}/Docs.app/Contents/MacOS/app_mode_loader",
                  {},
                  "Docs",
                  AppFamily::kChromium,
                  kChromium,
                  "Docs"},
        FamilyRow{"binary_plist_is_skipped",
                  "{root}/Tool.app",
                  {},
                  std::string("bplist00\xff\xfe org.chromium.shortcut", 31),
                  "com.example.tool",
                  "{root}/Tool.app/Contents/MacOS/tool",
                  {},
                  "Tool",
                  AppFamily::kNative,
                  std::nullopt,
                  "Tool"},
        FamilyRow{"gecko_word_without_bundle_on_disk",
                  "",
                  {},
                  {},
                  "org.mozilla.firefox",
                  "/Applications/Firefox.app/Contents/MacOS/firefox",
                  "firefox",
                  "Firefox",
                  AppFamily::kGecko,
                  BrowserEngine::kGecko,
                  "Firefox"},
        FamilyRow{"zen_is_on_the_chromium_list",
                  "",
                  {},
                  {},
                  "app.zen-browser.zen",
                  {},
                  {},
                  "zen",
                  AppFamily::kChromium,
                  kChromium,
                  "Zen"},
        FamilyRow{"nothing_known_uses_app_name",
                  "",
                  {},
                  {},
                  {},
                  {},
                  {},
                  "Code",
                  AppFamily::kUnknown,
                  std::nullopt,
                  "VS Code"},
        FamilyRow{"process_name_before_app_name",
                  "",
                  {},
                  {},
                  {},
                  {},
                  "MSTeams",
                  "Teams app",
                  AppFamily::kUnknown,
                  std::nullopt,
                  "Microsoft Teams"},
        FamilyRow{"empty_process_name_gives_empty_name",
                  "",
                  {},
                  {},
                  {},
                  {},
                  "",
                  "Slack",
                  AppFamily::kUnknown,
                  std::nullopt,
                  ""},
        FamilyRow{"executable_outside_bundle_loses_helper_suffix",
                  "",
                  {},
                  {},
                  {},
                  "/usr/local/lib/slack/Slack Helper (GPU)",
                  "Slack Helper (GPU)",
                  "Slack",
                  AppFamily::kNative,
                  std::nullopt,
                  "Slack"},
        FamilyRow{"nested_helper_bundle_keeps_its_folder_name",
                  "",
                  {},
                  {},
                  {},
                  "/Applications/Slack.app/Contents/Frameworks/Slack Helper (Renderer).app/"
                  "Contents/MacOS/Slack Helper (Renderer)",
                  {},
                  "Slack",
                  AppFamily::kNative,
                  std::nullopt,
                  "Slack Helper (Renderer)"},
        FamilyRow{"webkit_framework_without_id",
                  "{root}/Reader.app",
                  {"WebKit.framework"},
                  {},
                  {},
                  "{root}/Reader.app/Contents/MacOS/Reader",
                  {},
                  "Reader",
                  AppFamily::kWebkit,
                  BrowserEngine::kWebkit,
                  "Reader"},
        FamilyRow{"gecko_library_without_id",
                  "{root}/Fox.app",
                  {"libxul.dylib"},
                  {},
                  {},
                  "{root}/Fox.app/Contents/MacOS/fox",
                  {},
                  "Fox",
                  AppFamily::kGecko,
                  BrowserEngine::kGecko,
                  "Fox"},
        FamilyRow{"orion_word_is_webkit",
                  "",
                  {},
                  {},
                  "com.example.orion",
                  {},
                  "Orion",
                  "Orion",
                  AppFamily::kWebkit,
                  BrowserEngine::kWebkit,
                  "Orion"},
        FamilyRow{"chromium_framework_before_webkit_id",
                  "{root}/Odd.app",
                  {"Chromium Embedded Framework.framework"},
                  {},
                  "com.apple.Safari",
                  "{root}/Odd.app/Contents/MacOS/Odd",
                  {},
                  "Odd",
                  AppFamily::kChromium,
                  kChromium,
                  "Odd"},
        FamilyRow{"chrom_word_before_webkit_framework",
                  "{root}/Mix.app",
                  {"WebKit.framework"},
                  {},
                  "org.example.chromelike",
                  "{root}/Mix.app/Contents/MacOS/Mix",
                  {},
                  "Mix",
                  AppFamily::kChromium,
                  kChromium,
                  "Mix"},
        FamilyRow{"escaped_spaces_find_the_bundle",
                  "{root}/My App.app",
                  {kElectron},
                  {},
                  "com.example.myapp",
                  "{root}/My\\ App.app/Contents/MacOS/My\\ App",
                  {},
                  "My App",
                  AppFamily::kElectron,
                  kChromium,
                  "My App"},
        FamilyRow{"capital_extension_is_a_bundle",
                  "{root}/Tool.APP",
                  {kElectron},
                  {},
                  "com.example.tool",
                  "{root}/Tool.APP/Contents/MacOS/tool",
                  {},
                  "tool",
                  AppFamily::kElectron,
                  kChromium,
                  "tool"},
        FamilyRow{"known_id_without_bundle_is_native",
                  "",
                  {},
                  {},
                  "com.tinyspeck.slackmacgap",
                  {},
                  "Slack",
                  "Slack",
                  AppFamily::kNative,
                  std::nullopt,
                  "Slack"}),
    [](const auto& info) { return info.param.label; });

// The bare ".app" row's name comes from the folder above it: the text before ".app/Contents/MacOS/"
// ends in "/", so its last piece is the home folder's own name.
TEST_F(BundleFolder, bare_dot_app_folder_is_no_bundle_and_names_its_parent) {
  make_bundle("{root}/.app", {kElectron});
  AppProfile profile =
      detect_app_family("tool", std::nullopt, at("{root}/.app/Contents/MacOS/tool"), std::nullopt);
  EXPECT_EQ(profile.family, AppFamily::kNative);
  EXPECT_EQ(profile.engine, std::nullopt);
  EXPECT_EQ(profile.name, home_.home().filename().string());
}

TEST(KnownAppByBundleId, matches_whole_identifier_exactly) {
  EXPECT_EQ(known_app_by_bundle_id("MSTeams"), "Microsoft Teams");
  EXPECT_EQ(known_app_by_bundle_id("com.microsoft.Word"), "Microsoft Word");
  EXPECT_EQ(known_app_by_bundle_id("com.microsoft.word"), std::nullopt);
  EXPECT_EQ(known_app_by_bundle_id(" com.linear"), std::nullopt);
  EXPECT_EQ(known_app_by_bundle_id("com.apple.Safari"), std::nullopt);
  EXPECT_EQ(known_app_by_bundle_id("net.kovidgoyal.kitty"), "Kitty");
  EXPECT_EQ(known_app_by_bundle_id("com.mitchellh.ghostty"), "Ghostty");
  EXPECT_EQ(known_app_by_bundle_id(std::nullopt), std::nullopt);
}

TEST(CanonicalAppName, exact_table_else_trimmed) {
  EXPECT_EQ(canonical_app_name("Code - Insiders"), "VS Code Insiders");
  EXPECT_EQ(canonical_app_name("MS PowerPoint"), "Microsoft PowerPoint");
  EXPECT_EQ(canonical_app_name(" Code"), "Code");
  EXPECT_EQ(canonical_app_name("msteams"), "msteams");
  EXPECT_EQ(canonical_app_name("\xe2\x80\x83Notes\t"), "Notes");  // em space
  EXPECT_EQ(canonical_app_name("   "), "");
}

TEST(EnclosingAppBundle, walks_up_to_the_nearest_app_folder) {
  EXPECT_EQ(enclosing_app_bundle("/A/Outer.app/Contents/Frameworks/Inner.app/Contents/MacOS/x"),
            fs::path("/A/Outer.app/Contents/Frameworks/Inner.app"));
  EXPECT_EQ(enclosing_app_bundle("  /A/My\\ Tool.app/Contents/MacOS/t "),
            fs::path("/A/My Tool.app"));
  EXPECT_EQ(enclosing_app_bundle("/A/Tool.app"), fs::path("/A/Tool.app"));
  EXPECT_EQ(enclosing_app_bundle("/usr/bin/app"), std::nullopt);
  EXPECT_EQ(enclosing_app_bundle("/A/.app/x"), std::nullopt);
  EXPECT_EQ(enclosing_app_bundle("relative/Tool.app/Contents/MacOS/t"),
            fs::path("relative/Tool.app"));
}

TEST_F(BundleFolder, framework_test_needs_a_bundle_and_an_existing_entry) {
  make_bundle("{root}/F.app", {"WebKit.framework"});
  const std::vector<std::string_view> names = {"XUL.framework", "WebKit.framework"};
  EXPECT_TRUE(bundle_has_framework(fs::path(at("{root}/F.app")), names));
  EXPECT_FALSE(bundle_has_framework(fs::path(at("{root}/F.app")),
                                    std::vector<std::string_view>{"XUL.framework"}));
  EXPECT_FALSE(bundle_has_framework(std::nullopt, names));
}

}  // namespace
}  // namespace vesperly
