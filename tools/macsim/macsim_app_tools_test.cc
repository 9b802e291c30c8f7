// plutil, sips, open, defaults and launchctl bootstrap/bootout, driven through their links with
// the product's own tool runner.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

#include "platform/command_runner.h"
#include "testing/temp_home.h"

namespace vesperly::macsim {
namespace {

using nlohmann::json;

class AppTools : public ::testing::Test {
 protected:
  void desktop(const json& document) { home_.write_file("macsim/desktop.json", document.dump()); }
  CommandOutput run(const std::string& tool, const std::vector<std::string>& args) {
    auto out = run_command(tool, args);
    EXPECT_TRUE(out.ok()) << out.error();
    return out.ok() ? *out : CommandOutput{};
  }
  std::string path(const std::string& relative) { return (home_.home() / relative).string(); }
  std::vector<json> opened() {
    std::vector<json> lines;
    std::ifstream in(home_.macsim_home() / "opened.log");
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    return lines;
  }

  test::TempHome home_;
};

constexpr const char* kInfoPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>CFBundleIconFile</key>
	<string>Tom &amp; Jerry</string>
	<key>LSMinimumSystemVersion</key>
	<integer>12</integer>
	<key>Nested</key>
	<dict><key>Flag</key><true/></dict>
</dict>
</plist>
)";

TEST_F(AppTools, plutil_extracts_raw_values_and_words_its_errors_as_plutil_does) {
  home_.write_file("Info.plist", kInfoPlist);
  const std::string info = path("Info.plist");
  auto extract = [&](const std::string& key) {
    return run("plutil", {"-extract", key, "raw", "-o", "-", info});
  };
  EXPECT_EQ(extract("CFBundleIconFile").stdout_text, "Tom & Jerry\n");
  EXPECT_EQ(extract("LSMinimumSystemVersion").stdout_text, "12\n");
  EXPECT_EQ(extract("Nested.Flag").stdout_text, "true\n");

  CommandOutput missing = extract("CFBundleName");
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.stderr_text,
            info +
                ": Could not extract value, error: No value at that key path or invalid key "
                "path: CFBundleName\n");
  CommandOutput no_file = run("plutil", {"-extract", "X", "raw", "-o", "-", path("none.plist")});
  EXPECT_EQ(no_file.exit_code, 1);
  EXPECT_EQ(no_file.stdout_text, "");
}

TEST_F(AppTools, sips_writes_a_real_png_and_refuses_what_is_not_an_image) {
  home_.write_file("icon.icns", "icns-bytes");
  const std::string out = path("out.png");
  CommandOutput converted = run("sips", {"-s", "format", "png", "--resampleHeightWidthMax", "64",
                                         path("icon.icns"), "--out", out});
  EXPECT_EQ(converted.exit_code, 0) << converted.stderr_text;
  EXPECT_EQ(converted.stdout_text, path("icon.icns") + "\n  " + out + "\n");
  std::string png = home_.read_file("out.png");
  ASSERT_GE(png.size(), 33u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  EXPECT_EQ(png.substr(png.size() - 8, 4), "IEND");

  home_.write_file("notes.txt", "plain text");
  CommandOutput refused = run("sips", {"-s", "format", "png", "--resampleHeightWidthMax", "64",
                                       path("notes.txt"), "--out", path("other.png")});
  EXPECT_EQ(refused.exit_code, 13);
  EXPECT_EQ(refused.stderr_text,
            "Warning: " + path("notes.txt") +
                " not a valid file - skipping\nError 4: no file was specified\n");
  EXPECT_FALSE(std::filesystem::exists(path("other.png")));
}

TEST_F(AppTools, open_reveals_known_applications_and_records_what_it_opened) {
  desktop({{"applications", {"/Applications/Safari.app", "~/Applications/Zed.app"}}});
  CommandOutput revealed = run("open", {"-Ra", "zed"});
  EXPECT_EQ(revealed.exit_code, 0);
  EXPECT_EQ(revealed.stdout_text, "") << "open prints nothing on success";
  CommandOutput unknown = run("open", {"-Ra", "Nope"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_EQ(unknown.stderr_text, "Unable to find application named 'Nope'\n");

  EXPECT_EQ(run("open", {"--", "https://example.com/a?b=1"}).exit_code, 0);
  EXPECT_EQ(run("open", {"x-apple.systempreferences:com.apple.preference.security"}).exit_code, 0);
  CommandOutput no_handler = run("open", {"--", "vesperly-nothing:x"});
  EXPECT_EQ(no_handler.exit_code, 1);
  EXPECT_EQ(no_handler.stderr_text,
            "LSOpenURLsWithRole() failed with error -10814 for the URL vesperly-nothing:x.\n");
  CommandOutput option = run("open", {"-Z"});
  EXPECT_EQ(option.exit_code, 1);
  EXPECT_EQ(option.stderr_text.rfind("open: invalid option -- Z\n", 0), 0u);

  EXPECT_EQ(opened(),
            (std::vector<json>{
                json{{"kind", "reveal"}, {"target", path("Applications/Zed.app")}},
                json{{"kind", "url"}, {"target", "https://example.com/a?b=1"}},
                json{{"kind", "url"},
                     {"target", "x-apple.systempreferences:com.apple.preference.security"}}}));
}

TEST_F(AppTools, osascript_reveals_a_system_settings_anchor) {
  CommandOutput revealed =
      run("osascript", {"-e",
                        "tell application \"System Settings\" to reveal anchor "
                        "\"Privacy_Accessibility\" of pane id \"com.apple.preference.security\"",
                        "-e", "tell application \"System Settings\" to activate"});
  EXPECT_EQ(revealed.exit_code, 0) << revealed.stderr_text;
  EXPECT_EQ(revealed.stdout_text, "");
  const std::vector<json> expected = {json{
      {"kind", "settings"}, {"target", "com.apple.preference.security?Privacy_Accessibility"}}};
  EXPECT_EQ(opened(), expected);
}

TEST_F(AppTools, defaults_read_prints_the_value_or_the_missing_pair) {
  desktop({{"defaults",
            {{"NSGlobalDomain", {{"AppleICUForce24HourTime", true}, {"AppleLocale", "en_GB"}}}}}});
  EXPECT_EQ(run("defaults", {"read", "NSGlobalDomain", "AppleICUForce24HourTime"}).stdout_text,
            "1\n");
  EXPECT_EQ(run("defaults", {"read", "-g", "AppleLocale"}).stdout_text, "en_GB\n");
  CommandOutput missing = run("defaults", {"read", "NSGlobalDomain", "AppleFirstWeekday"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.stderr_text,
            "\nThe domain/default pair of (kCFPreferencesAnyApplication, AppleFirstWeekday) does "
            "not exist\n");
}

TEST_F(AppTools, launchctl_bootstrap_and_bootout_change_what_print_finds) {
  desktop({{"uid", 501}});
  home_.write_file("agent.plist",
                   "<plist version=\"1.0\"><dict><key>Label</key><string>com.example.agent"
                   "</string></dict></plist>");
  const std::string service = "gui/501/com.example.agent";
  EXPECT_EQ(run("launchctl", {"print", service}).exit_code, 113);
  EXPECT_EQ(run("launchctl", {"bootstrap", "gui/501", path("agent.plist")}).exit_code, 0);
  EXPECT_EQ(run("launchctl", {"print", service}).exit_code, 0);
  CommandOutput again = run("launchctl", {"bootstrap", "gui/501", path("agent.plist")});
  EXPECT_EQ(again.exit_code, 5);
  EXPECT_EQ(again.stderr_text, "Bootstrap failed: 5: Input/output error\n");

  EXPECT_EQ(run("launchctl", {"bootout", service}).exit_code, 0);
  EXPECT_EQ(run("launchctl", {"print", service}).exit_code, 113);
  CommandOutput gone = run("launchctl", {"bootout", "gui/501", path("agent.plist")});
  EXPECT_EQ(gone.exit_code, 3);
  EXPECT_EQ(gone.stderr_text, "Boot-out failed: 3: No such process\n");
}

}  // namespace
}  // namespace vesperly::macsim
