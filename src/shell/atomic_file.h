// Replacing a file's whole content so that a reader never sees a partial file: the bytes go to a
// new temporary file beside the target (created exclusively, never through a symbolic link),
// are flushed to disk, and the temporary file is renamed over the target. The target name then
// holds the new file even when it was a symbolic link; nothing is written through the link.
// Thread-safety: stateless; two calls on one target leave the later one's content.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace vesperly {

// New files get the permission bits 0666 filtered by the file-creation mask. The error is the
// operating system's description of the step that failed; the temporary file is removed then.
Status replace_file_atomically(const std::filesystem::path& target, std::string_view bytes);

}  // namespace vesperly
