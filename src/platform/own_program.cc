#include "platform/own_program.h"

#include <unistd.h>

#include <string>

namespace vesperly {

std::optional<std::filesystem::path> own_program_path() {
  char buffer[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return std::nullopt;
  return std::filesystem::path(std::string(buffer, static_cast<size_t>(n)));
}

std::filesystem::path beside_own_program(std::string_view relative) {
  const std::filesystem::path path(relative);
  if (path.is_absolute()) return path;
  const std::optional<std::filesystem::path> program = own_program_path();
  if (!program) return path;
  return (program->parent_path() / path).lexically_normal();
}

}  // namespace vesperly
