// The simulator's state folder (MACSIM_HOME) and its files. Every access to a JSON file holds a
// flock on it (shared to read, exclusive to read-modify-write), so concurrent calls of the tools,
// which are separate processes, never lose each other's updates.
// Thread-safety: no process-wide state; each call opens, locks and closes its own descriptor.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace vesperly::macsim {

// MACSIM_HOME from the environment; an error when it is unset, empty or not a folder.
Result<std::filesystem::path> locate_macsim_home();

// The document in `path`, or none when the file does not exist. An empty file reads as null.
Result<std::optional<nlohmann::json>> read_json_file(const std::filesystem::path& path);

// Read-modify-write under an exclusive lock. `change` sees the document (null when the file is
// absent or empty) and yields whether to write it back; a written file gets `mode` whatever its
// earlier mode. When the file is absent and `create` is false, `change` sees null and nothing is
// written.
Status update_json_file(const std::filesystem::path& path, mode_t mode, bool create,
                        const std::function<Result<bool>(nlohmann::json&)>& change);

// Appends `line` in one write (O_APPEND, under an exclusive lock), creating the file with `mode`.
Status append_line(const std::filesystem::path& path, std::string_view line, mode_t mode);

// Serialises a document without throwing: invalid UTF-8 is replaced by U+FFFD.
std::string dump_json(const nlohmann::json& document);
std::string dump_json(const nlohmann::ordered_json& document);

}  // namespace vesperly::macsim
