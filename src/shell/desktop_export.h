// Saving a text the interface produced as a ".csv" file in the user's Desktop folder, under a
// name made safe by sanitize_export_file_name. The file is replaced whole (a temporary file
// renamed over it), so a failed save never leaves a partial file, and a symbolic link at the
// target is refused rather than written through.
// Thread-safety: stateless; of two saves to one name the later wins.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "commands/argument_records.h"  // SaveDesktopTextInput, the command's `input`

namespace vesperly {

inline constexpr std::string_view kDefaultExportStem = "vesperly-export";


// Reserved characters to "-", trimmed, dots and dashes collapsed, leading dots and trailing dots
// and spaces removed; a reserved device stem or an empty result becomes "vesperly-export";
// ".csv" appended unless present in any case.
std::string sanitize_export_file_name(std::string_view file_name);

// Writes the content to HOME/Desktop/{sanitised name} (USERPROFILE when HOME is unset) and
// yields that path as text. Errors: "HOME directory is unavailable", "create_desktop_dir: {}",
// "write_desktop_file: {}".
Result<std::string> save_text_to_desktop(const SaveDesktopTextInput& input);

}  // namespace vesperly
