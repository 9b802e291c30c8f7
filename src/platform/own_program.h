// The running program's own file, and the paths the build hands a program relative to the folder
// it is built in. The build passes such paths relative (see vesperly_path_definitions in
// cmake/vesperly.cmake) so that no compile command holds the checkout's absolute place, and a
// clone in another folder reuses the compiler cache.
// Thread-safety: safe from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace vesperly {

// The running program's file, as the kernel names it; nullopt when that cannot be read.
std::optional<std::filesystem::path> own_program_path();

// `relative` taken from the folder of the running program, normalised; an absolute `relative` is
// returned as it is.
std::filesystem::path beside_own_program(std::string_view relative);

}  // namespace vesperly
