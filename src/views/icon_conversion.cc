#include "views/icon_conversion.h"

#include <openssl/evp.h>

#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "platform/command_runner.h"
#include "store/database.h"
#include "views/app_bundle_lookup.h"

namespace vesperly {
namespace {

namespace fs = std::filesystem;

bool path_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool equals_ascii_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The text after the last "."; none when the only "." is the first character or there is none.
std::optional<std::string_view> extension_of(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::optional<std::string> read_whole_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(bytes).str();
}

// An icon name from Info.plist that stays inside Contents/Resources.
bool is_plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\\') == std::string_view::npos;
}

}  // namespace

std::string icon_cache_file_name(std::string_view text) {
  std::string name;
  for (char c : text) name += is_ascii_alnum(c) ? c : '_';
  return name.empty() ? "icon" : name;
}

std::string png_data_url(std::string_view png_bytes) {
  std::string encoded(4 * ((png_bytes.size() + 2) / 3), '\0');
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                reinterpret_cast<const unsigned char*>(png_bytes.data()),
                                static_cast<int>(png_bytes.size()));
  encoded.resize(static_cast<size_t>(written));
  return "data:image/png;base64," + encoded;
}

Result<fs::path> icon_cache_dir(const AppHandle& app) {
  VSP_ASSIGN_OR_RETURN(fs::path data_dir, app_data_dir(app));
  fs::path dir = data_dir / "icon-cache";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return Error{"icon-cache: " + ec.message()};
  return dir;
}

std::optional<std::string> convert_icon_to_png_data_url(const AppHandle& app, std::string_view key,
                                                        const fs::path& image) {
  auto dir = icon_cache_dir(app);
  if (!dir.ok()) return std::nullopt;
  const fs::path out = *dir / (icon_cache_file_name(key) + ".png");
  auto ran =
      run_command("sips", {"-s", "format", "png", "--resampleHeightWidthMax",
                           std::to_string(kIconMaxPixels), image.string(), "--out", out.string()});
  if (!ran.ok() || !ran->succeeded()) return std::nullopt;
  auto bytes = read_whole_file(out);
  if (!bytes) return std::nullopt;
  return png_data_url(*bytes);
}

std::optional<std::string> convert_tiff_to_png_data_url(const AppHandle& app, std::string_view key,
                                                        std::string_view tiff_bytes) {
  auto dir = icon_cache_dir(app);
  if (!dir.ok()) return std::nullopt;
  const fs::path tiff = *dir / (icon_cache_file_name(key) + "." + icon_cache_file_name("tiff"));
  {
    std::ofstream file(tiff, std::ios::binary | std::ios::trunc);
    file.write(tiff_bytes.data(), static_cast<std::streamsize>(tiff_bytes.size()));
    file.close();
    if (!file) {
      std::error_code ec;
      fs::remove(tiff, ec);
      return std::nullopt;
    }
  }
  auto url = convert_icon_to_png_data_url(app, key, tiff);
  std::error_code ec;
  fs::remove(tiff, ec);
  return url;
}

std::optional<fs::path> bundle_icon_file(const fs::path& bundle) {
  const fs::path resources = bundle / "Contents" / "Resources";
  const fs::path info = bundle / "Contents" / "Info.plist";
  if (path_exists(info)) {
    auto name = run_command_stdout(
        "plutil", {"-extract", "CFBundleIconFile", "raw", "-o", "-", info.string()});
    // A name holding a path separator or a dot folder would read a file outside the bundle.
    if (name && is_plain_file_name(*name)) {
      std::string file = *name;
      if (file.find('.') == std::string::npos) file += ".icns";
      if (path_exists(resources / file)) return resources / file;
    }
  }
  for (const char* conventional : {"AppIcon.icns", "app.icns"}) {
    if (path_exists(resources / conventional)) return resources / conventional;
  }
  for (const std::string& entry : list_dir_entries(resources)) {
    auto extension = extension_of(entry);
    if (extension && equals_ascii_ignoring_case(*extension, "icns")) return resources / entry;
  }
  return std::nullopt;
}

}  // namespace vesperly
