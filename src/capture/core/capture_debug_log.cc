#include "capture/core/capture_debug_log.h"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string>

namespace vesperly {

bool capture_debug_enabled() {
  const char* value = std::getenv("VESPERLY_CAPTURE_DEBUG");
  if (value == nullptr) return false;
  constexpr std::array<std::string_view, 5> kOn = {"1", "true", "TRUE", "yes", "YES"};
  for (std::string_view on : kOn) {
    if (on == value) return true;
  }
  return false;
}

void capture_debug_log(std::string_view text) {
  if (!capture_debug_enabled()) return;
  std::string line = "[capture] ";
  line.append(text);
  line.push_back('\n');
  // One write so that lines of concurrent threads never interleave.
  size_t written = 0;
  while (written < line.size()) {
    ssize_t n = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
    if (n <= 0) return;
    written += static_cast<size_t>(n);
  }
}

}  // namespace vesperly
