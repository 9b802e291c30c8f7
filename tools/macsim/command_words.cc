#include "command_words.h"

namespace vesperly::macsim {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

Result<std::vector<CommandWord>> split_command_words(std::string_view line) {
  std::vector<CommandWord> words;
  size_t i = 0;
  while (i < line.size()) {
    if (is_blank(line[i])) {
      ++i;
      continue;
    }
    CommandWord word;
    word.begin = i;
    while (i < line.size() && !is_blank(line[i])) {
      if (line[i] != '"') {
        word.text.push_back(line[i++]);
        continue;
      }
      ++i;  // opening quote
      bool closed = false;
      while (i < line.size()) {
        char c = line[i];
        if (c == '"') {
          closed = true;
          ++i;
          break;
        }
        if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
          word.text.push_back(line[i + 1]);
          i += 2;
          continue;
        }
        word.text.push_back(c);
        ++i;
      }
      if (!closed) return Error{"unterminated quoted word"};
    }
    word.end = i;
    words.push_back(std::move(word));
  }
  return words;
}

}  // namespace vesperly::macsim
