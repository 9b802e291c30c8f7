#include "shell/launch_at_login.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "shell/launch_agent.h"
#include "testing/scoped_env.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;

constexpr const char* kProgram = "/Applications/Tom & Jerry's.app/Contents/MacOS/vesperly-desktop";

Result<std::string> program_path() { return std::string(kProgram); }

// A home whose own path holds "&" and "'", so the log paths need escaping too.
class LaunchAtLoginTest : public ::testing::Test {
 protected:
  LaunchAtLoginTest() : home_dir(temp.home() / "Jo & Sam's"), home_env("HOME", home_dir.string()) {
    fs::create_directories(home_dir);
  }
  fs::path plist() const { return home_dir / "Library/LaunchAgents/com.vesperly.agent.plist"; }
  std::string read_plist() const { return temp.read_file(fs::relative(plist(), temp.home())); }

  test::TempHome temp;
  fs::path home_dir;
  ScopedEnv home_env;
};

TEST_F(LaunchAtLoginTest, enabling_writes_the_exact_property_list_and_nothing_beside_it) {
  ASSERT_EQ(set_launch_at_login_blocking(true, program_path).value_or(false), true);
  const std::string logs = home_dir.string() + "/Library/Logs/Vesperly";
  const std::string escaped_logs = "/Jo &amp; Sam&apos;s/Library/Logs/Vesperly";
  const std::string prefix = temp.home().string();
  EXPECT_EQ(read_plist(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
            "<plist version=\"1.0\">\n"
            "<dict>\n"
            "    <key>Label</key>\n"
            "    <string>com.vesperly.agent</string>\n"
            "    <key>ProgramArguments</key>\n"
            "    <array>\n"
            "        <string>/Applications/Tom &amp; Jerry&apos;s.app/Contents/MacOS/"
            "vesperly-desktop</string>\n"
            "        <string>--background</string>\n"
            "    </array>\n"
            "    <key>RunAtLoad</key>\n"
            "    <true/>\n"
            "    <key>KeepAlive</key>\n"
            "    <dict>\n"
            "        <key>SuccessfulExit</key>\n"
            "        <false/>\n"
            "    </dict>\n"
            "    <key>ThrottleInterval</key>\n"
            "    <integer>30</integer>\n"
            "    <key>StandardOutPath</key>\n"
            "    <string>" +
                prefix + escaped_logs +
                "/agent.out.log</string>\n"
                "    <key>StandardErrorPath</key>\n"
                "    <string>" +
                prefix + escaped_logs +
                "/agent.err.log</string>\n"
                "</dict>\n"
                "</plist>");
  EXPECT_TRUE(fs::is_directory(logs));
  size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(plist().parent_path())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1u) << "no temporary file is left";
  EXPECT_TRUE(temp.calls_of("launchctl").empty()) << "registration is by the file alone";
}

TEST_F(LaunchAtLoginTest, get_follows_the_file_and_not_launchd) {
  temp.write_file("macsim/desktop.json", R"({"uid": 501})");
  ScopedEnv uid("UID", "501");
  ASSERT_TRUE(set_launch_at_login_blocking(true, program_path).ok());
  ASSERT_TRUE(set_launch_at_login_blocking(true, program_path).ok()) << "enabling twice";
  EXPECT_EQ(get_launch_at_login_blocking().value_or(false), true);
  EXPECT_FALSE(launch_agent_loaded()) << "nothing asked launchd to load it";

  for (int i = 0; i < 2; ++i) {
    auto disabled = set_launch_at_login_blocking(false, program_path);
    ASSERT_TRUE(disabled.ok()) << disabled.error();
    EXPECT_FALSE(*disabled);
  }
  EXPECT_EQ(get_launch_at_login_blocking().value_or(true), false);
}

TEST_F(LaunchAtLoginTest, a_path_xml_cannot_carry_is_refused_and_the_old_file_stays) {
  ASSERT_TRUE(set_launch_at_login_blocking(true, program_path).ok());
  const std::string before = read_plist();
  auto refused = set_launch_at_login_blocking(
      true, [] { return Result<std::string>(std::string("/Applications/A\x01.app")); });
  EXPECT_EQ(refused.ok() ? "" : refused.error(),
            "write plist: the program path holds U+0001, which XML 1.0 cannot carry");
  EXPECT_EQ(read_plist(), before);
  auto no_exe = set_launch_at_login_blocking(
      true, [] { return Result<std::string>(Error{"current_exe: No such file or directory"}); });
  EXPECT_EQ(no_exe.error(), "current_exe: No such file or directory");
}

TEST_F(LaunchAtLoginTest, every_call_needs_a_home) {
  ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(set_launch_at_login_blocking(true, program_path).error(), "HOME not set");
  EXPECT_EQ(set_launch_at_login_blocking(false, program_path).error(), "HOME not set");
  EXPECT_EQ(get_launch_at_login_blocking().error(), "HOME not set");
  ScopedEnv bad_home("HOME", "/tmp/\xff");
  EXPECT_EQ(get_launch_at_login_blocking().error(), "HOME not set");
}

TEST(EscapePlistXml, escapes_the_five_characters_once) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (const Case& c : {Case{"plain/path", "plain/path"}, Case{"a&b", "a&amp;b"},
                        Case{"<'\">", "&lt;&apos;&quot;&gt;"}, Case{"&lt;", "&amp;lt;"}}) {
    EXPECT_EQ(escape_plist_xml(c.in), c.out) << c.in;
  }
}

TEST(CurrentExecutablePath, names_this_program) {
  auto exe = current_executable_path();
  ASSERT_TRUE(exe.ok()) << exe.error();
  EXPECT_EQ(fs::path(*exe).filename(), "shell_test");
}

}  // namespace
}  // namespace vesperly
