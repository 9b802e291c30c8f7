#include "capture/probes/frontmost_app.h"

#include <gtest/gtest.h>

#include "testing/probe_fixture_test_support.h"

namespace vesperly {
namespace {

using nlohmann::json;

class FrontmostApp : public test::ProbeTest {};

TEST_F(FrontmostApp, reads_the_front_process_and_its_bundle) {
  desktop({{"processes",
            {{{"pid", 300}, {"name", "Finder"}, {"bundleId", "com.apple.finder"}},
             {{"pid", 501},
              {"name", "Code"},
              {"frontmost", true},
              {"bundleId", "com.microsoft.VSCode"},
              {"executable", "/Applications/Visual Studio Code.app/Contents/MacOS/Electron"}}}}});
  auto info = query_frontmost_app();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->name, "VS Code");
  EXPECT_EQ(info->process_name, "Code");
  EXPECT_EQ(info->pid, 501);
  EXPECT_EQ(info->bundle_id, "com.microsoft.VSCode");
  EXPECT_EQ(info->executable_path, "/Applications/Visual Studio Code.app/Contents/MacOS/Electron");
  EXPECT_EQ(info->bundle_path, "/Applications/Visual Studio Code.app");
  EXPECT_EQ(frontmost_app(), "VS Code");
  const auto ps = calls_of("ps");
  ASSERT_FALSE(ps.empty());
  EXPECT_EQ(ps[0]["args"], json({"-p", "501", "-o", "comm="}));
}

TEST_F(FrontmostApp, nothing_in_front_or_no_tool_answer_is_nothing) {
  desktop({{"processes", {{{"pid", 300}, {"name", "Finder"}}}}});
  EXPECT_EQ(query_frontmost_app(), std::nullopt);
  EXPECT_EQ(frontmost_app(), std::nullopt);
  EXPECT_TRUE(calls_of("ps").empty());
}

TEST_F(FrontmostApp, a_line_break_in_a_name_cannot_shift_the_process_id) {
  desktop({{"processes",
            {{{"pid", 42}, {"name", "Evil\n999\tx"}, {"frontmost", true}, {"bundleId", "a\nb"}}}}});
  auto info = query_frontmost_app();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->pid, 42);
  EXPECT_EQ(info->process_name, "Evil 999 x");
  EXPECT_EQ(info->bundle_id, "a b");
}

struct OutputCase {
  const char* name;
  std::string osascript;
  std::string ps;  // answer of "ps -p PID -o comm=", empty for none
  std::optional<int64_t> pid;
  std::optional<std::string> bundle_id;
  std::optional<std::string> bundle_path;
};

class FrontmostOutput : public FrontmostApp, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(FrontmostOutput, parses_or_refuses) {
  const OutputCase& c = GetParam();
  answer("osascript", "frontmost", c.osascript);
  answer("ps", "comm=", c.ps, c.ps.empty() ? 1 : 0);
  auto info = query_frontmost_app();
  ASSERT_EQ(info.has_value(), c.pid.has_value());
  if (!info) return;
  EXPECT_EQ(info->pid, *c.pid);
  EXPECT_EQ(info->bundle_id, c.bundle_id);
  EXPECT_EQ(info->bundle_path, c.bundle_path);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, FrontmostOutput,
    ::testing::Values(
        OutputCase{"three_lines", "Foo\n77\ncom.x.foo\n",
                   "/Applications/Foo\\ Bar.app/Contents/MacOS/Foo", 77, "com.x.foo",
                   "/Applications/Foo Bar.app"},
        OutputCase{"no_bundle_line", "Foo\n77\n", "", 77, std::nullopt, std::nullopt},
        OutputCase{"blank_bundle_line", "Foo\n+77\n   \n", "/usr/bin/foo", 77, std::nullopt,
                   std::nullopt},
        OutputCase{"pid_zero", "Foo\n0\ncom.x\n", "", std::nullopt, std::nullopt, std::nullopt},
        OutputCase{"pid_negative", "Foo\n-77\n", "", std::nullopt, std::nullopt, std::nullopt},
        OutputCase{"pid_with_text", "Foo\n77 (x)\n", "", std::nullopt, std::nullopt, std::nullopt},
        OutputCase{"pid_too_large", "Foo\n99999999999999999999\n", "", std::nullopt, std::nullopt,
                   std::nullopt},
        OutputCase{"pid_missing", "Foo\n", "", std::nullopt, std::nullopt, std::nullopt},
        OutputCase{"empty_name_shifts_lines", "\n77\ncom.x\n", "", std::nullopt, std::nullopt,
                   std::nullopt},
        OutputCase{"lowercase_bundle_extension", "Foo\n5\n", "/Apps/Foo.APP/Contents/MacOS/Foo", 5,
                   std::nullopt, "/Apps/Foo.APP"},
        OutputCase{"no_bundle_in_path", "Foo\n5\n", "/usr/local/bin/foo", 5, std::nullopt,
                   std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vesperly
