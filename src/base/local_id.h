// Local identifiers for rows made on this device ("gap_1709622489010_4217"): the prefix, the
// wall-clock milliseconds and a number below 9973. Identifiers never repeat within one process:
// a second call in the same millisecond (or after the clock went back) takes the next number of
// the last identifier, and when the numbers of a millisecond run out the identifier moves on to
// the next millisecond. Thread-safety: safe from any thread; takes a process-wide mutex briefly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vesperly {

// "{prefix}_{ms}_{n}" with ms from now_ms() and n in 0..9972.
std::string generate_local_id(std::string_view prefix);

// The same rule on a given wall reading, for tests that must control the clock.
std::string generate_local_id_at(std::string_view prefix, int64_t wall_ms);

}  // namespace vesperly
