#include "context/snapshot_view.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/temp_home.h"

namespace vesperly {
namespace {

// One sampling pass is one instant: a folder is looked at once, and what was found stands for
// the rest of the pass even if the disk changes meanwhile.
TEST(ProjectLookups, each_path_is_probed_once_per_pass) {
  vesperly::test::TempHome home;
  const std::filesystem::path repo = home.home() / "atlas";
  std::filesystem::create_directories(repo / ".git");
  std::filesystem::create_directories(repo / "src");

  ProjectLookups lookups;
  const auto& first = lookups.detect((repo / "src").string());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->name, "atlas");

  std::filesystem::remove_all(repo / ".git");
  EXPECT_EQ(lookups.detect((repo / "src").string()), first);
  // Another path is a new lookup and sees the disk as it is now.
  EXPECT_FALSE(lookups.detect(repo.string()));
  // A fresh pass looks again.
  EXPECT_FALSE(ProjectLookups().detect((repo / "src").string()));
}

TEST(SnapshotView, views_of_one_pass_share_its_lookups) {
  vesperly::test::TempHome home;
  const std::filesystem::path repo = home.home() / "atlas";
  std::filesystem::create_directories(repo / ".git");
  RawAppSnapshot editor;
  editor.app_name = "Code";
  editor.cwd = repo.string();

  ProjectLookups lookups;
  ASSERT_TRUE(SnapshotView(editor, lookups).project(*editor.cwd));
  std::filesystem::remove_all(repo / ".git");
  EXPECT_TRUE(SnapshotView(editor, lookups).project(*editor.cwd));
  // A view of its own does its own lookups.
  EXPECT_FALSE(SnapshotView(editor).project(*editor.cwd));
}

}  // namespace
}  // namespace vesperly
