#include "shell/desktop_export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/scoped_env.h"
#include "testing/temp_home.h"

namespace vesperly {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;

struct NameCase {
  const char* file_name;
  const char* saved;
};

class ExportFileNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(ExportFileNames, are_made_safe_and_end_in_csv) {
  EXPECT_EQ(sanitize_export_file_name(GetParam().file_name), GetParam().saved)
      << GetParam().file_name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExportFileNames,
    ::testing::Values(
        NameCase{"report", "report.csv"}, NameCase{"Report.CSV", "Report.CSV"},
        NameCase{"data.txt", "data.txt.csv"}, NameCase{"a/b:c", "a-b-c.csv"},
        NameCase{"a<>b", "a-b.csv"}, NameCase{"../../etc/passwd", "-.-etc-passwd.csv"},
        NameCase{"...", "vesperly-export.csv"}, NameCase{"", "vesperly-export.csv"},
        NameCase{"   ", "vesperly-export.csv"}, NameCase{".", "vesperly-export.csv"},
        NameCase{"con", "vesperly-export.csv"}, NameCase{"Con.txt", "vesperly-export.csv"},
        NameCase{"lpt9", "vesperly-export.csv"}, NameCase{"COM1.csv", "vesperly-export.csv"},
        NameCase{"COM10", "COM10.csv"}, NameCase{"com0", "com0.csv"},
        NameCase{"console", "console.csv"}, NameCase{"name. ", "name.csv"},
        NameCase{"a---b", "a-b.csv"}, NameCase{"a....b", "a.b.csv"}, NameCase{"???", "-.csv"},
        NameCase{"tab\there\nline", "tab-here-line.csv"}, NameCase{"Über ñame", "Über ñame.csv"}));

class DesktopExportTest : public ::testing::Test {
 protected:
  fs::path desktop() const { return home.home() / "Desktop"; }
  size_t desktop_entries() const {
    size_t n = 0;
    for (const auto& entry : fs::directory_iterator(desktop())) {
      (void)entry;
      ++n;
    }
    return n;
  }
  test::TempHome home;
};

TEST_F(DesktopExportTest, saves_under_the_sanitised_name_and_overwrites_by_name) {
  auto saved = save_text_to_desktop({"week/1", "a,b\n1,2\n"});
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(*saved, desktop().string() + "/week-1.csv");
  EXPECT_EQ(home.read_file("Desktop/week-1.csv"), "a,b\n1,2\n");
  ASSERT_TRUE(save_text_to_desktop({"week/1", ""}).ok());
  EXPECT_EQ(home.read_file("Desktop/week-1.csv"), "");
  EXPECT_EQ(desktop_entries(), 1u) << "no temporary file is left";
}

TEST_F(DesktopExportTest, a_symbolic_link_at_the_target_is_left_untouched) {
  home.write_file("outside.txt", "keep me");
  fs::create_directories(desktop());
  fs::create_symlink(home.home() / "outside.txt", desktop() / "report.csv");
  auto saved = save_text_to_desktop({"report", "overwritten?"});
  EXPECT_EQ(saved.ok() ? "" : saved.error(),
            "write_desktop_file: report.csv is a symbolic link; it was left as it is");
  EXPECT_EQ(home.read_file("outside.txt"), "keep me");
  EXPECT_TRUE(fs::is_symlink(desktop() / "report.csv"));
  EXPECT_EQ(desktop_entries(), 1u);
}

TEST_F(DesktopExportTest, a_failed_save_leaves_no_temporary_file_behind) {
  home.write_file("Desktop/keep.csv/inside.txt", "old");
  auto saved = save_text_to_desktop({"keep", "new"});
  EXPECT_EQ(saved.ok() ? "" : saved.error(), "write_desktop_file: Is a directory");
  EXPECT_EQ(home.read_file("Desktop/keep.csv/inside.txt"), "old");
  EXPECT_EQ(desktop_entries(), 1u);
}

TEST_F(DesktopExportTest, the_home_comes_from_home_else_userprofile) {
  ScopedEnv no_home("HOME", std::nullopt);
  {
    ScopedEnv profile("USERPROFILE", (home.home() / "profile").string());
    auto saved = save_text_to_desktop({"x", "y"});
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(*saved, (home.home() / "profile/Desktop/x.csv").string());
  }
  ScopedEnv no_profile("USERPROFILE", std::nullopt);
  EXPECT_EQ(save_text_to_desktop({"x", "y"}).error(), "HOME directory is unavailable");
}

TEST_F(DesktopExportTest, a_desktop_that_cannot_be_made_is_reported) {
  home.write_file("Desktop", "a file, not a folder");
  auto saved = save_text_to_desktop({"x", "y"});
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().rfind("create_desktop_dir: ", 0), 0u) << saved.error();
}

}  // namespace
}  // namespace vesperly
