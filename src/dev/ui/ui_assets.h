// The built interface's files as the console's server hands them out: a request's path (its
// percent escapes decoded) resolved inside the assets folder, never outside it, a folder
// standing for its index.html, and the file's content type by its extension.
// Thread-safety: a pure function over the folder; any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vesperly::dev {

struct UiAsset {
  enum class Found { kFile, kBadPath, kNotFound };
  Found found = Found::kNotFound;
  std::string_view content_type;  // of a file
  std::string content;
};

// `root` must be canonical. A path with a NUL or a backslash is a bad path; one that climbs out
// of the root with "..", or names no regular file, is not found.
UiAsset read_ui_asset(const std::filesystem::path& root, std::string_view decoded_path);

}  // namespace vesperly::dev
