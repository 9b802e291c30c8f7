// Path tests: the last name of a path, and the project a file or working folder belongs to,
// found by walking up to the nearest folder marked as a repository (".git") or, failing that, as
// a workspace ("package.json", "Cargo.toml", "pyproject.toml", "go.mod"). Only the existence of
// entries is asked; every file-system error counts as absence. A PathProbes keeps those answers
// for one sampling pass.
// Thread-safety: the functions keep no state and are safe from any thread; a PathProbes belongs
// to one thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vesperly {

struct ProjectContext {
  std::string kind;  // "repo" or "workspace"
  std::string name;  // the project folder's own name
  std::string path;  // the project folder's full path

  bool operator==(const ProjectContext&) const = default;
};

// The file system's answers for one pass, each entry asked once: the windows of a pass share
// their folders (a document and a terminal's working folder in one repository), and every walk
// up from them asks the same markers of the same folders.
class PathProbes {
 public:
  bool exists(const std::filesystem::path& path);
  bool is_directory(const std::filesystem::path& path);

 private:
  std::unordered_map<std::string, bool> exists_;
  std::unordered_map<std::string, bool> directories_;
};

// The last piece of the trimmed path (cut at "/" and "\", trailing "/" ignored) that is not
// blank, trimmed; nothing when none is left.
std::optional<std::string> last_path_component(std::string_view text);

// The nearest repository above `path` (the path itself when it is a folder, else its parent);
// only when there is none, the nearest workspace. Marked folders with a blank name are passed
// over; a marked root gives nothing.
// With `probes`, the file system is asked through them.
std::optional<ProjectContext> detect_project_context(std::string_view path,
                                                     PathProbes* probes = nullptr);

// The capture tick's project name of a working folder: the name of the nearest repository,
// else of the nearest workspace (nothing when that name is blank), else the path's own last
// component.
std::optional<std::string> find_project_root(std::string_view path, PathProbes* probes = nullptr);

}  // namespace vesperly
