// Option parsing in the manner of getopt: single-letter options after "-", grouped ("-Uw"), a
// value either attached ("-wVALUE") or taken verbatim from the next argument, "--" ending the
// options. Parsing goes on past a bad option so that masking still finds every value.
// Thread-safety: pure function.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesperly::macsim {

struct ParsedOption {
  char letter = 0;
  std::optional<std::string> value;  // for letters that take one
  // Where the value sits: args[arg_index] from value_offset on.
  size_t arg_index = 0;
  size_t value_offset = 0;
};

struct ParsedOptions {
  std::vector<ParsedOption> options;  // in command-line order
  std::vector<std::string> operands;  // arguments that are not options
  std::optional<std::string> error;   // the first problem, worded as getopt words it

  // The value of the last occurrence of `letter`, or none.
  std::optional<std::string> value_of(char letter) const;
  bool has(char letter) const;
};

// Parses args[first..] against `spec`, getopt's option string ("Ua:s:w:": a letter followed by
// ':' takes a value).
ParsedOptions parse_options(const std::vector<std::string>& args, size_t first,
                            std::string_view spec);

}  // namespace vesperly::macsim
