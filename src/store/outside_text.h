// Texts that arrive from other applications (window titles, tab titles and addresses) before
// they are kept: control characters dropped and the length capped on a character boundary, so
// one runaway title cannot fill a block's metadata. Expects valid UTF-8 (tool answers are
// repaired on arrival). Thread-safety: pure function, any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vesperly {

// Bytes kept of one outside text; a longer one is cut before the character that would pass it.
inline constexpr size_t kMaxOutsideTextBytes = 2048;

// Drops C0 controls, DEL and C1 controls (tabs and line breaks included: a title is one line)
// and keeps at most `max_bytes` bytes.
std::string clean_outside_text(std::string_view text, size_t max_bytes = kMaxOutsideTextBytes);

}  // namespace vesperly
