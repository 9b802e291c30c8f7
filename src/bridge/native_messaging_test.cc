#include "bridge/native_messaging.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/scoped_env.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

namespace fs = std::filesystem;

const std::string kStoreOrigin = "chrome-extension://khblmpjmhmnkdnkcfokmoolplgmjbgip/";
const std::string kDevId = "abcdefghijklmnopabcdefghijklmnop";

TEST(NormalizeExtensionOrigin, yields_one_final_slash_and_drops_malformed_forms) {
  struct Row {
    const char* name;
    const char* input;
    std::optional<std::string> origin;
  } rows[] = {
      {"plain", "chrome-extension://abc", "chrome-extension://abc/"},
      {"slashes and spaces", "  chrome-extension://def//\n", "chrome-extension://def/"},
      {"bare id", "khblmpjmhmnkdnkcfokmoolplgmjbgip", std::nullopt},
      {"prefix alone", "chrome-extension://", std::nullopt},
      {"wildcard", "chrome-extension://*", std::nullopt},
      {"wildcard in id", "chrome-extension://ab*c/", std::nullopt},
      {"path after id", "chrome-extension://abc/x", std::nullopt},
      {"capital letters", "chrome-extension://ABC/", std::nullopt},
      {"other characters", "chrome-extension://ab.c/", std::nullopt},
      {"scheme case", "Chrome-Extension://abc/", std::nullopt},
      {"loopback page", "http://127.0.0.1:5173", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(normalize_extension_origin(row.input), row.origin) << row.name;
}

class AllowedOriginsTest : public ::testing::Test {
 protected:
  // A profile file of one browser holding one extension entry.
  void write_profile(const std::string& root, const std::string& profile, const std::string& id,
                     const nlohmann::json& entry, const char* file = "Preferences") {
    nlohmann::json doc = {{"extensions", {{"settings", {{id, entry}}}}}};
    home_.write_file(fs::path("Library/Application Support") / root / profile / file, doc.dump());
  }
  static nlohmann::json entry(const std::string& path, const std::string& name,
                              bool native_permission = false) {
    nlohmann::json e = {{"path", path}, {"manifest", {{"name", name}}}};
    if (native_permission) e["active_permissions"] = {{"api", {"nativeMessaging"}}};
    return e;
  }

  test::TempHome home_;
  test::ScopedEnv no_override_{kAllowedOriginsVariable, std::nullopt};
};

TEST_F(AllowedOriginsTest, the_override_is_the_whole_list_when_it_names_an_origin) {
  struct Row {
    const char* name;
    const char* value;
    std::vector<std::string> origins;
  } rows[] = {
      {"three entries, two origins",
       "chrome-extension://abc, chrome-extension://abc/;chrome-extension://def//",
       {"chrome-extension://abc/", "chrome-extension://def/"}},
      {"line feeds separate too", "chrome-extension://abc\nchrome-extension://def",
       {"chrome-extension://abc/", "chrome-extension://def/"}},
      {"only a bare id", "khblmpjmhmnkdnkcfokmoolplgmjbgip", {kStoreOrigin}},
      {"only dropped forms", "chrome-extension://,chrome-extension://*,http://127.0.0.1",
       {kStoreOrigin}},
  };
  for (const Row& row : rows) {
    test::ScopedEnv set(kAllowedOriginsVariable, row.value);
    EXPECT_EQ(native_messaging_allowed_origins(), row.origins) << row.name;
  }
}

TEST_F(AllowedOriginsTest, without_browsers_the_list_is_the_store_extension_and_nothing_is_logged) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(native_messaging_allowed_origins(), std::vector<std::string>{kStoreOrigin});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(AllowedOriginsTest, a_development_build_needs_both_its_folder_and_its_name) {
  const std::string dist = "/Users/me/src/Vesperly-Web-App/extension/dist/";
  struct Row {
    const char* name;
    nlohmann::json entry;
    bool detected;
  } rows[] = {
      {"folder and name", entry(dist, "VesPerly Dev"), true},
      {"folder in other letter case", entry("/x/vesperly-web-app/extension/dist", "Vesperly"), false},
      {"name without vesperly, with the permission", entry(dist, "Tab helper", true), false},
      {"name but a store path", entry("khblmpjmhmnkdnkcfokmoolplgmjbgip/1.0_0", "Vesperly"), false},
      {"relative folder of exactly three parts", entry("Vesperly-Web-App/extension/dist", "vesperly"), true},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(is_development_extension(row.entry), row.detected) << row.name;
  }
}

TEST_F(AllowedOriginsTest, detected_builds_follow_the_store_extension_once_each) {
  const auto dev = entry("/src/Vesperly-Web-App/extension/dist", "Vesperly (dev)");
  write_profile("Google/Chrome", "Default", kDevId, dev);
  write_profile("Google/Chrome", "Default", kDevId, dev, "Secure Preferences");
  write_profile("Chromium", "Profile 1", kDevId, dev);
  write_profile("Vivaldi", "Profile", std::string(32, 'z'), dev);         // not a profile name
  write_profile("Comet", "Default", "abcdefghijklmnopabcdefghijklmno1", dev);  // not an id
  ::testing::internal::CaptureStderr();
  std::vector<std::string> origins = native_messaging_allowed_origins();
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(origins, (std::vector<std::string>{kStoreOrigin, "chrome-extension://" + kDevId + "/"}));
  EXPECT_EQ(log, "[native-messaging] auto-detected extension origins: [\"" + kStoreOrigin +
                     "\", \"chrome-extension://" + kDevId + "/\"]\n");
}

class ManifestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(bin_);
    home_.write_file("bin/vesperly-desktop", "");
  }
  std::vector<fs::path> manifest_files() const {
    const char* folders[] = {"Google/Chrome", "Chromium", "BraveSoftware/Brave-Browser",
                             "Microsoft Edge", "Arc/User Data", "Vivaldi", "Comet"};
    std::vector<fs::path> files;
    for (const char* folder : folders) {
      files.push_back(home_.home() / "Library/Application Support" / folder /
                      "NativeMessagingHosts/com.vesperly.bridge.json");
    }
    return files;
  }

  test::TempHome home_;
  test::ScopedEnv no_override_{kAllowedOriginsVariable, std::nullopt};
  fs::path bin_ = home_.home() / "bin";
};

TEST_F(ManifestTest, a_fresh_home_gets_seven_identical_documents) {
  home_.write_file("bin/vesperly-native-messaging-host", "");
  write_native_messaging_manifests(bin_ / "vesperly-desktop");
  const std::string expected =
      "{\n"
      "  \"allowed_origins\": [\n"
      "    \"chrome-extension://khblmpjmhmnkdnkcfokmoolplgmjbgip/\"\n"
      "  ],\n"
      "  \"description\": \"Vesperly desktop-extension bridge\",\n"
      "  \"name\": \"com.vesperly.bridge\",\n"
      "  \"path\": \"" + (bin_ / "vesperly-native-messaging-host").string() + "\",\n"
      "  \"type\": \"stdio\"\n"
      "}";
  for (const fs::path& file : manifest_files()) {
    EXPECT_EQ(home_.read_file(fs::relative(file, home_.home())), expected) << file;
    // Written through a temporary file that is renamed into place.
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
      EXPECT_EQ(entry.path().filename(), "com.vesperly.bridge.json");
    }
  }
}

TEST_F(ManifestTest, two_origins_are_listed_one_a_line) {
  EXPECT_EQ(native_messaging_manifest({"chrome-extension://a/", "chrome-extension://b/"}, "/x/h"),
            "{\n  \"allowed_origins\": [\n    \"chrome-extension://a/\",\n"
            "    \"chrome-extension://b/\"\n  ],\n"
            "  \"description\": \"Vesperly desktop-extension bridge\",\n"
            "  \"name\": \"com.vesperly.bridge\",\n  \"path\": \"/x/h\",\n  \"type\": \"stdio\"\n}");
}

TEST_F(ManifestTest, the_alternative_host_name_is_found_when_it_is_the_only_one) {
  home_.write_file("bin/vesperly-native-messaging-host-x86_64-apple-darwin", "");
  write_native_messaging_manifests(bin_ / "vesperly-desktop");
  auto doc = nlohmann::json::parse(home_.read_file(
      fs::relative(manifest_files()[0], home_.home())));
  EXPECT_EQ(doc["path"], (bin_ / "vesperly-native-messaging-host-x86_64-apple-darwin").string());
}

TEST_F(ManifestTest, a_missing_host_writes_nothing_and_says_so) {
  ::testing::internal::CaptureStderr();
  write_native_messaging_manifests(bin_ / "vesperly-desktop");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[native-messaging] could not locate host binary; skipping registration\n");
  EXPECT_FALSE(fs::exists(home_.home() / "Library"));
}

TEST_F(ManifestTest, a_folder_that_is_a_file_is_reported_and_the_others_are_written) {
  home_.write_file("bin/vesperly-native-messaging-host", "");
  home_.write_file("Library/Application Support/Vivaldi/NativeMessagingHosts", "in the way");
  home_.write_file("Library/Application Support/Chromium/NativeMessagingHosts/com.vesperly.bridge.json",
                   "an older document that is replaced");
  ::testing::internal::CaptureStderr();
  write_native_messaging_manifests(bin_ / "vesperly-desktop");
  std::string log = ::testing::internal::GetCapturedStderr();
  const fs::path vivaldi = home_.home() / "Library/Application Support/Vivaldi/NativeMessagingHosts";
  EXPECT_NE(log.find("[native-messaging] could not create directory " + vivaldi.string() + ": "),
            std::string::npos)
      << log;
  int written = 0;
  for (const fs::path& file : manifest_files()) {
    if (fs::is_regular_file(file)) {
      ++written;
      EXPECT_EQ(log.find("failed to write"), std::string::npos);
      EXPECT_NE(log.find("[native-messaging] wrote manifest to " + file.string() + "\n"),
                std::string::npos);
      EXPECT_EQ(home_.read_file(fs::relative(file, home_.home())).rfind("{\n", 0), 0u);
    }
  }
  EXPECT_EQ(written, 6);
}

}  // namespace
}  // namespace vesperly
