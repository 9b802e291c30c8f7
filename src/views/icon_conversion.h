// Turning icon images into the PNG data URLs the interface shows: `sips` converts a file into
// "icon-cache/{file name of the key}.png" (at most 64 pixels on its longer side) in the
// application data folder, and TIFF bytes from a system service pass through a temporary
// "{file name}.tiff" there that is always removed again. Also finds a bundle's own icon file.
// Thread-safety: stateless; blocks while `plutil` or `sips` runs. Callers must not convert one
// key on two threads at once (the icon worker is the only caller).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app_handle.h"
#include "base/result.h"

namespace vesperly {

inline constexpr int kIconMaxPixels = 64;

// ASCII letters and digits kept, everything else "_"; "icon" for an empty result.
std::string icon_cache_file_name(std::string_view text);

// "data:image/png;base64," and the bytes in standard base64.
std::string png_data_url(std::string_view png_bytes);

// APP_DATA/icon-cache, created with its parents.
Result<std::filesystem::path> icon_cache_dir(const AppHandle& app);

// The converted icon's data URL, none on any failure (the PNG stays in the folder).
std::optional<std::string> convert_icon_to_png_data_url(const AppHandle& app, std::string_view key,
                                                        const std::filesystem::path& image);

// The same for TIFF bytes, through a temporary file that is removed whatever the outcome.
std::optional<std::string> convert_tiff_to_png_data_url(const AppHandle& app, std::string_view key,
                                                        std::string_view tiff_bytes);

// The bundle's icon file: Info.plist's CFBundleIconFile (".icns" added when it has no "."; a
// name that could leave Contents/Resources is refused), else AppIcon.icns, else app.icns, else
// the first *.icns (any case) in Contents/Resources; none when nothing exists.
std::optional<std::filesystem::path> bundle_icon_file(const std::filesystem::path& bundle);

}  // namespace vesperly
