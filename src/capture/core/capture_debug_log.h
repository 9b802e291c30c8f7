// The capture side's diagnostic lines: "[capture] {text}" on standard error, written only while
// the environment variable VESPERLY_CAPTURE_DEBUG says so. The variable is read again for every
// line, so debugging can be switched on in a running process.
// Thread-safety: safe from any thread; each line goes out in one write.
#pragma once

#include <string_view>

namespace vesperly {

// True exactly when VESPERLY_CAPTURE_DEBUG is "1", "true", "TRUE", "yes" or "YES".
bool capture_debug_enabled();

// Writes "[capture] " + text + "\n" to standard error when capture_debug_enabled().
void capture_debug_log(std::string_view text);

}  // namespace vesperly
