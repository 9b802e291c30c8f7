// Splits one line of `security -i` input into words. Blanks (space, tab) separate words; a double
// quote opens a quoted part that runs to the next unescaped double quote, may hold blanks, and
// reads \" as " and \\ as \ (any other backslash stays as written); outside quotes every character
// is literal; quoted and unquoted parts that touch make one word ("-w"x"y" is -wxy).
// Thread-safety: pure function.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vesperly::macsim {

struct CommandWord {
  std::string text;  // after quotes and escapes are removed
  size_t begin = 0;  // the word's raw span in the line: [begin, end)
  size_t end = 0;
};

// The words of `line` (which holds no line feed); an error when a quoted part is not closed.
Result<std::vector<CommandWord>> split_command_words(std::string_view line);

}  // namespace vesperly::macsim
