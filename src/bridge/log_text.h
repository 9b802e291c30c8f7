// Caller-controlled texts (block ids, request targets) placed in a log line: control characters,
// the backslash and invalid UTF-8 are written as escapes, so a text can neither start a forged
// line nor hide what it held. Thread-safety: pure function; any thread.
#pragma once

#include <string>
#include <string_view>

namespace vesperly {

// "\n", "\r", "\t", "\\" and "\xHH" for every other control byte, DEL and each byte of an
// invalid UTF-8 sequence; valid printable text is kept as it is.
std::string log_escape(std::string_view text);

}  // namespace vesperly
