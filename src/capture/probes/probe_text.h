// Reading tools' output: line splitting as the probes read it (line feeds, a carriage return
// before a line feed dropped) and strict decimal parsing. Trimming and case folding are the
// resolver's (context/text_fold.h).
// Thread-safety: pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesperly {

// Lines separated by line feeds; a carriage return that ends a line is dropped. A final line
// feed does not start an empty last line.
std::vector<std::string_view> split_lines(std::string_view text);

// An optional "+" or "-" and then decimal digits only, fitting 64 bits; nothing otherwise.
std::optional<int64_t> parse_signed_decimal(std::string_view text);

// A process id from untrusted output: trimmed, an optional "+", decimal digits only, fitting 64
// bits and above 0. A sign of minus, a fraction or any trailing text is no pid.
std::optional<int64_t> parse_positive_pid(std::string_view text);

}  // namespace vesperly
