#include "dev/ui/ui_assets.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <utility>

namespace vesperly::dev {
namespace {

std::string_view content_type_of(const std::filesystem::path& file) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".mp3", "audio/mpeg"},
      {".txt", "text/plain; charset=utf-8"},
  };
  const std::string ext = file.extension().string();
  for (const auto& [suffix, type] : kTypes) {
    if (ext == suffix) return type;
  }
  return "application/octet-stream";
}

}  // namespace

UiAsset read_ui_asset(const std::filesystem::path& root, std::string_view decoded_path) {
  const std::string decoded(decoded_path);
  if (decoded.find('\0') != std::string::npos || decoded.find('\\') != std::string::npos) {
    return UiAsset{UiAsset::Found::kBadPath};
  }
  std::filesystem::path relative;
  std::stringstream segments(decoded);
  for (std::string segment; std::getline(segments, segment, '/');) {
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") return UiAsset{UiAsset::Found::kNotFound};
    relative /= segment;
  }
  std::filesystem::path file = root / relative;
  std::error_code ec;
  if (relative.empty() || std::filesystem::is_directory(file, ec)) file /= "index.html";
  const std::filesystem::path real = std::filesystem::weakly_canonical(file, ec);
  const auto [root_end, real_it] =
      std::mismatch(root.begin(), root.end(), real.begin(), real.end());
  if (ec || root_end != root.end() || !std::filesystem::is_regular_file(real, ec)) {
    return UiAsset{UiAsset::Found::kNotFound};
  }
  std::ifstream in(real, std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return UiAsset{UiAsset::Found::kFile, content_type_of(real), std::move(content)};
}

}  // namespace vesperly::dev
