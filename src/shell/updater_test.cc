#include "shell/updater.h"

#include <chrono>
#include <cstdint>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testing/fake_platform_test_support.h"
#include "shell/generated_context.h"
#include "shell/run_events.h"
#include "shell/shell_context.h"
#include "shell/shell_plugins.h"
#include "shell/update_signature.h"
#include "shell/windows.h"
#include "testing/parsed_json.h"
#include "testing/temp_home.h"
#include "testing/update_feed_test_support.h"

namespace vesperly {
namespace {

namespace fs = std::filesystem;

using test::FeedServer;
using test::KeyPair;
using test::kNoLength;

class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir);
    std::ofstream(program) << "old program";
    std::ofstream(release) << "new program 1.0.21";
  }
  void offer(const std::string& version, const std::string& signature) {
    server.put("/latest", test::update_feed_text(version, server.url("/release"), signature));
  }
  UpdaterConfig config_for(const KeyPair& keys) {
    return UpdaterConfig{server.url("/latest"), keys.public_key(), "1.0.20", program};
  }
  // Only the program file and nothing else in its folder.
  void expect_untouched() {
    EXPECT_EQ(test::read_file(program), "old program");
    size_t files = 0;
    for (auto& entry : fs::directory_iterator(program.parent_path())) files += entry.is_regular_file();
    EXPECT_EQ(files, 1u);
  }

  test::TempHome home;
  fs::path dir = home.home() / "keys";
  fs::path program = home.home() / "app" / "vesperly-desktop";
  fs::path release = dir / "release.bin";
  KeyPair keys{dir, "configured"};
  FeedServer server;

 private:
  bool made_app_dir_ = fs::create_directories(home.home() / "app");
};

TEST(UpdateVersions, only_a_newer_version_is_offered) {
  EXPECT_TRUE(is_newer_version("1.0.21", "1.0.20"));
  EXPECT_TRUE(is_newer_version("v1.1.0", "1.0.20"));
  EXPECT_FALSE(is_newer_version("1.0.20", "1.0.20"));
  EXPECT_FALSE(is_newer_version("1.0.3", "1.0.20"));
  EXPECT_FALSE(is_newer_version("one", "1.0.20"));
}

TEST_F(UpdaterTest, a_release_signed_with_the_configured_key_is_installed) {
  server.put("/release", test::read_file(release));
  offer("1.0.21", keys.sign(release));
  Updater updater(config_for(keys));
  auto found = updater.check();
  ASSERT_TRUE(found.ok()) << found.error();
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->version, "1.0.21");
  ASSERT_TRUE(updater.download().ok());
  EXPECT_EQ(test::read_file(program), "old program");  // nothing replaced before install
  ASSERT_TRUE(updater.install().ok());
  EXPECT_EQ(test::read_file(program), "new program 1.0.21");
  EXPECT_TRUE(fs::status(program).permissions() == (fs::perms::owner_all | fs::perms::group_read |
                                                   fs::perms::group_exec | fs::perms::others_read |
                                                   fs::perms::others_exec));
}

TEST_F(UpdaterTest, legacy_signatures_verify_too) {
  server.put("/release", test::read_file(release));
  offer("1.0.21", keys.sign(release, /*legacy=*/true));
  Updater updater(config_for(keys));
  ASSERT_TRUE(updater.check().ok());
  EXPECT_TRUE(updater.download().ok());
}

TEST_F(UpdaterTest, the_running_version_is_not_offered) {
  offer("1.0.20", keys.sign(release));
  Updater updater(config_for(keys));
  auto found = updater.check();
  ASSERT_TRUE(found.ok());
  EXPECT_FALSE(found->has_value());
  EXPECT_FALSE(updater.download().ok());
}

struct Refusal {
  const char* name;
  const char* expected;
};

class RefusedDownload : public UpdaterTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedDownload, is_never_installed) {
  const std::string name = GetParam().name;
  KeyPair other{dir, "other"};
  std::string body = test::read_file(release);
  std::optional<size_t> announce;
  std::string signature = keys.sign(release);
  if (name == "other_key") signature = other.sign(release);
  if (name == "changed_byte") body[3] ^= 1;
  if (name == "truncated") announce = body.size() + 10;
  server.put("/release", body, announce);
  offer("1.0.21", signature);
  Updater updater(config_for(keys));
  ASSERT_TRUE(updater.check().ok());
  auto downloaded = updater.download();
  ASSERT_FALSE(downloaded.ok());
  EXPECT_NE(downloaded.error().find(GetParam().expected), std::string::npos) << downloaded.error();
  EXPECT_FALSE(updater.install().ok());
  expect_untouched();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RefusedDownload,
    ::testing::Values(Refusal{"other_key", "key id mismatch"},
                      Refusal{"changed_byte", "does not match the file"},
                      Refusal{"truncated", "update download:"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdaterTest, the_page_installs_then_restarts_through_the_process_command) {
  server.put("/release", test::read_file(release));
  offer("1.0.21", keys.sign(release));
  AppHandle app;
  auto platform = std::make_shared<test::FakePlatform>();
  install_shell_platform(app, platform);
  auto context = std::make_shared<const GeneratedContext>(build_generated_context(nullptr));
  PageInvokeRouter router(context, nullptr);
  register_shell_plugins(router, app, context);
  register_updater_commands(router, app, std::make_shared<Updater>(config_for(keys)), platform);
  auto send = [&](const std::string& cmd) { return test::send_page_command(router, cmd); };
  auto check = send("plugin:updater|check");
  ASSERT_TRUE(check.ok()) << check.error();
  EXPECT_EQ(test::parsed_json(*check)["version"], "1.0.21");
  // The page downloads by the number the check handed it.
  EXPECT_TRUE(test::parsed_json(*check)["rid"].is_number_integer()) << *check;
  auto installed = send("plugin:updater|download_and_install");
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(test::read_file(program), "new program 1.0.21");
  ASSERT_TRUE(send("plugin:process|restart").ok());
  EXPECT_EQ(platform->exit_requests, (std::vector<std::optional<int>>{kRestartExitCode}));
}

// What download() reported, in order.
std::vector<DownloadProgress> download_reporting(Updater& updater, Status* result) {
  std::vector<DownloadProgress> seen;
  *result = updater.download([&](const DownloadProgress& p) { seen.push_back(p); });
  return seen;
}

struct ProgressCase {
  const char* name;
  bool announced;
};

class DownloadProgressTest : public UpdaterTest, public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(DownloadProgressTest, counts_rise_to_the_whole_body_with_the_announced_length_or_none) {
  // Large enough to arrive in several pieces; the pause makes the halves arrive apart.
  std::string body(256 * 1024, 'x');
  std::ofstream(release, std::ios::binary | std::ios::trunc) << body;
  server.put("/release", body, GetParam().announced ? std::nullopt : std::optional(kNoLength),
             std::chrono::milliseconds(400));
  offer("1.0.21", keys.sign(release));
  Updater updater(config_for(keys));
  ASSERT_TRUE(updater.check().ok());
  Status result = Ok();
  const auto seen = download_reporting(updater, &result);
  ASSERT_TRUE(result.ok()) << result.error();
  ASSERT_GE(seen.size(), 2u) << "the first half is reported before the second arrives";
  EXPECT_LT(seen.front().received, body.size());
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i].received, seen[i - 1].received);
  EXPECT_EQ(seen.back().received, body.size());
  const std::optional<uint64_t> length =
      GetParam().announced ? std::optional<uint64_t>(body.size()) : std::nullopt;
  for (const auto& p : seen) EXPECT_EQ(p.length, length) << p.received;
}

INSTANTIATE_TEST_SUITE_P(Lengths, DownloadProgressTest,
                         ::testing::Values(ProgressCase{"announced", true},
                                           ProgressCase{"not_announced", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdaterTest, the_page_hears_the_download_progress_in_every_window) {
  const std::string body = test::read_file(release);
  server.put("/release", body);
  offer("1.0.21", keys.sign(release));
  AppHandle app;
  auto platform = std::make_shared<test::FakePlatform>();
  install_shell_platform(app, platform);
  ASSERT_TRUE(platform->create_window(WindowSpec{.label = kMainWindowLabel}).ok());
  auto context = std::make_shared<const GeneratedContext>(build_generated_context(nullptr));
  PageInvokeRouter router(context, nullptr);
  register_updater_commands(router, app, std::make_shared<Updater>(config_for(keys)), platform);
  auto send = [&](const std::string& cmd) { return test::send_page_command(router, cmd); };
  ASSERT_TRUE(send("plugin:updater|check").ok());
  auto downloaded = send("plugin:updater|download");
  ASSERT_TRUE(downloaded.ok()) << downloaded.error();
  const auto scripts = platform->fake_window(kMainWindowLabel)->evaluated();
  ASSERT_FALSE(scripts.empty());
  const std::string n = std::to_string(body.size());
  EXPECT_EQ(scripts.back(), "window.dispatchEvent(new CustomEvent(\"vesperly:update-progress\", { detail: "
                            "{\"length\":" + n + ",\"received\":" + n + "} }));");
}

TEST(UpdateSignature, malformed_inputs_are_errors_not_crashes) {
  EXPECT_FALSE(verify_update_signature("", "", "x").ok());
  EXPECT_FALSE(verify_update_signature("!!!", "???", "x").ok());
  EXPECT_FALSE(verify_update_signature(test::base64("a\nb\n"), test::base64("a\nb\nc\nd\n"), "x").ok());
}

}  // namespace
}  // namespace vesperly
