#include "context/project_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/temp_home.h"

namespace vesperly {
namespace {

namespace fs = std::filesystem;

// Project folders are real folders under a temporary home.
class ProjectFolders : public ::testing::Test {
 protected:
  std::string path(const std::string& relative) const { return (home_.home() / relative).string(); }
  void folder(const std::string& relative) const { fs::create_directories(path(relative)); }
  void file(const std::string& relative) const {
    fs::create_directories(fs::path(path(relative)).parent_path());
    std::ofstream(path(relative)) << "x";
  }

  test::TempHome home_;
};

TEST_F(ProjectFolders, repository_wins_over_a_nearer_workspace) {
  folder("repo/.git");
  file("repo/web/package.json");
  file("repo/web/src/app.ts");
  EXPECT_EQ(detect_project_context(path("repo/web/src/app.ts")),
            (ProjectContext{"repo", "repo", path("repo")}));
  EXPECT_EQ(find_project_root(path("repo/web/src")), "repo");
}

TEST_F(ProjectFolders, workspace_marker_when_no_repository) {
  file("svc/go.mod");
  file("svc/cmd/main.go");
  EXPECT_EQ(detect_project_context(path("svc")), (ProjectContext{"workspace", "svc", path("svc")}));
  EXPECT_EQ(detect_project_context(path("svc/cmd/main.go")),
            (ProjectContext{"workspace", "svc", path("svc")}));
  EXPECT_EQ(find_project_root(path("svc/cmd")), "svc");
}

TEST_F(ProjectFolders, git_file_of_a_worktree_marks_a_repository) {
  file("tree/.git");
  EXPECT_EQ(detect_project_context(path("tree"))->kind, "repo");
}

TEST_F(ProjectFolders, missing_path_starts_at_its_parent) {
  folder("repo/.git");
  EXPECT_EQ(detect_project_context(path("repo/not/there.txt")),
            (ProjectContext{"repo", "repo", path("repo")}));
}

TEST_F(ProjectFolders, folder_given_with_trailing_slash) {
  file("app/Cargo.toml");
  auto project = detect_project_context(path("app") + "/");
  ASSERT_TRUE(project);
  EXPECT_EQ(project->name, "app");
  EXPECT_EQ(project->kind, "workspace");
}

TEST_F(ProjectFolders, unmarked_folder_has_no_project_and_keeps_its_own_name) {
  file("plain/notes.txt");
  EXPECT_EQ(detect_project_context(path("plain")), std::nullopt);
  EXPECT_EQ(find_project_root(path("plain")), "plain");
  EXPECT_EQ(find_project_root(path("plain/notes.txt")), "notes.txt");
}

// A marked folder whose name is blank is passed over by the resolver's walk, while the capture
// tick's walk stops there and names nothing.
TEST_F(ProjectFolders, blank_named_marked_folder) {
  folder("outer/.git");
  folder("outer/ /.git");
  file("outer/ /file.txt");
  EXPECT_EQ(detect_project_context(path("outer/ /file.txt")),
            (ProjectContext{"repo", "outer", path("outer")}));
  EXPECT_EQ(find_project_root(path("outer/ ")), std::nullopt);
}

// One pass's probes give the answers a fresh walk gives, and keep them for the pass: a marker
// that appears meanwhile is seen by the next pass, not by this one.
TEST_F(ProjectFolders, pass_probes_answer_as_the_file_system_and_keep_it_for_the_pass) {
  folder("repo/.git");
  file("repo/web/package.json");
  file("repo/web/src/app.ts");
  file("loose/notes.txt");
  PathProbes pass;
  for (const char* relative : {"repo/web/src/app.ts", "repo/web", "loose/notes.txt", "gone/a.rs"}) {
    EXPECT_EQ(detect_project_context(path(relative), &pass), detect_project_context(path(relative)))
        << relative;
    EXPECT_EQ(find_project_root(path(relative), &pass), find_project_root(path(relative)))
        << relative;
  }
  folder("loose/.git");
  EXPECT_EQ(find_project_root(path("loose/notes.txt"), &pass), "notes.txt");  // still unmarked
  EXPECT_EQ(detect_project_context(path("loose/notes.txt"), &pass), std::nullopt);
  PathProbes next_pass;
  EXPECT_EQ(detect_project_context(path("loose/notes.txt"), &next_pass),
            (ProjectContext{"repo", "loose", path("loose")}));
}

TEST(ProjectPaths, empty_path_has_no_project) {
  EXPECT_EQ(detect_project_context(""), std::nullopt);
  EXPECT_EQ(find_project_root(""), std::nullopt);
}

struct ComponentRow {
  std::string text;
  std::optional<std::string> expected;
};

class LastPathComponent : public ::testing::TestWithParam<ComponentRow> {};

TEST_P(LastPathComponent, last_named_piece) {
  EXPECT_EQ(last_path_component(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, LastPathComponent,
    ::testing::Values(ComponentRow{"/a/b/", "b"}, ComponentRow{"C:\\Users\\me", "me"},
                      ComponentRow{"///", std::nullopt}, ComponentRow{"  /a/ b  ", "b"},
                      ComponentRow{"a/ /", "a"}, ComponentRow{"", std::nullopt},
                      ComponentRow{"main.cc", "main.cc"}));

}  // namespace
}  // namespace vesperly
