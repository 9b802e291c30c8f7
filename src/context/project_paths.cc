#include "context/project_paths.h"

#include <array>
#include <filesystem>
#include <system_error>

#include "base/utf8.h"
#include "context/text_fold.h"

namespace vesperly {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 1> kRepoMarkers = {".git"};
constexpr std::array<std::string_view, 4> kWorkspaceMarkers = {"package.json", "Cargo.toml",
                                                               "pyproject.toml", "go.mod"};

bool entry_exists(const fs::path& path, PathProbes* probes) {
  if (probes != nullptr) return probes->exists(path);
  std::error_code error;
  return fs::exists(path, error);
}

bool folder_exists(const fs::path& path, PathProbes* probes) {
  if (probes != nullptr) return probes->is_directory(path);
  std::error_code error;
  return fs::is_directory(path, error);
}

// Trailing separators name the same folder ("/a/b/" is "/a/b").
fs::path without_trailing_slashes(const fs::path& path) {
  std::string text = path.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return fs::path(text);
}

// The folder above, or nothing at the root and above a single relative name.
std::optional<fs::path> parent_of(const fs::path& path) {
  const fs::path folder = without_trailing_slashes(path);
  fs::path parent = folder.parent_path();
  if (parent.empty() || parent == folder) return std::nullopt;
  return parent;
}

// The path itself when it is a folder (kept as written), else its parent.
std::optional<fs::path> start_folder(std::string_view path, PathProbes* probes) {
  fs::path given{std::string(path)};
  if (given.empty()) return std::nullopt;
  if (folder_exists(given, probes)) return given;
  return parent_of(given);
}

// The folder's own name, or nothing when its last component is not an ordinary name (the root,
// "." or "..").
std::optional<std::string> folder_name(const fs::path& folder) {
  const fs::path name = without_trailing_slashes(folder).filename();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return utf8_sanitize(name.string());
}

template <size_t N>
bool has_marker(const fs::path& folder, const std::array<std::string_view, N>& markers,
                PathProbes* probes) {
  for (std::string_view marker : markers) {
    if (entry_exists(folder / fs::path(marker), probes)) return true;
  }
  return false;
}

// The nearest folder from `start` upwards that holds one of `markers`.
template <size_t N>
std::optional<fs::path> nearest_marked(fs::path folder,
                                       const std::array<std::string_view, N>& markers,
                                       PathProbes* probes) {
  while (true) {
    if (has_marker(folder, markers, probes)) return folder;
    auto parent = parent_of(folder);
    if (!parent) return std::nullopt;
    folder = std::move(*parent);
  }
}

enum class Walk { kFound, kAbsent, kNothing };

// One pass of detect_project_context: the first marked folder with a name that is not blank.
template <size_t N>
Walk walk_for_project(fs::path folder, const std::array<std::string_view, N>& markers,
                      std::string_view kind, std::optional<ProjectContext>& found,
                      PathProbes* probes) {
  while (true) {
    if (has_marker(folder, markers, probes)) {
      auto name = folder_name(folder);
      if (!name) return Walk::kAbsent;
      std::string_view trimmed = trim_unicode_white_space(*name);
      if (!trimmed.empty()) {
        found =
            ProjectContext{std::string(kind), std::string(trimmed), utf8_sanitize(folder.string())};
        return Walk::kFound;
      }
    }
    auto parent = parent_of(folder);
    if (!parent) return Walk::kNothing;
    folder = std::move(*parent);
  }
}

}  // namespace

namespace {

// The remembered answer for `path`, asking `probe` only the first time.
template <typename Probe>
bool remembered(std::unordered_map<std::string, bool>& answers, const fs::path& path,
                Probe probe) {
  auto [it, inserted] = answers.try_emplace(path.string(), false);
  if (inserted) {
    std::error_code error;
    it->second = probe(path, error);
  }
  return it->second;
}

}  // namespace

bool PathProbes::exists(const fs::path& path) {
  return remembered(exists_, path, [](const fs::path& p, std::error_code& e) {
    return fs::exists(p, e);
  });
}

bool PathProbes::is_directory(const fs::path& path) {
  return remembered(directories_, path, [](const fs::path& p, std::error_code& e) {
    return fs::is_directory(p, e);
  });
}

std::optional<std::string> last_path_component(std::string_view text) {
  std::string_view path = trim_unicode_white_space(text);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  auto pieces = split_at_any(path, "/\\");
  for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
    if (!is_blank(*it)) return std::string(trim_unicode_white_space(*it));
  }
  return std::nullopt;
}

std::optional<ProjectContext> detect_project_context(std::string_view path, PathProbes* probes) {
  auto start = start_folder(path, probes);
  if (!start) return std::nullopt;
  std::optional<ProjectContext> found;
  switch (walk_for_project(*start, kRepoMarkers, "repo", found, probes)) {
    case Walk::kFound:
      return found;
    case Walk::kAbsent:
      return std::nullopt;
    case Walk::kNothing:
      break;
  }
  if (walk_for_project(*start, kWorkspaceMarkers, "workspace", found, probes) == Walk::kFound) {
    return found;
  }
  return std::nullopt;
}

std::optional<std::string> find_project_root(std::string_view path, PathProbes* probes) {
  auto start = start_folder(path, probes);
  if (!start) return std::nullopt;
  auto marked = nearest_marked(*start, kRepoMarkers, probes);
  if (!marked) marked = nearest_marked(*start, kWorkspaceMarkers, probes);
  if (!marked) return last_path_component(path);
  auto name = folder_name(*marked);
  if (!name) return std::nullopt;
  std::string_view trimmed = trim_unicode_white_space(*name);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace vesperly
