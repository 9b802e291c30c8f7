#include "options.h"

namespace vesperly::macsim {

std::optional<std::string> ParsedOptions::value_of(char letter) const {
  std::optional<std::string> found;
  for (const ParsedOption& option : options) {
    if (option.letter == letter) found = option.value;
  }
  return found;
}

bool ParsedOptions::has(char letter) const {
  for (const ParsedOption& option : options) {
    if (option.letter == letter) return true;
  }
  return false;
}

ParsedOptions parse_options(const std::vector<std::string>& args, size_t first,
                            std::string_view spec) {
  ParsedOptions parsed;
  auto fail = [&parsed](std::string text) {
    if (!parsed.error) parsed.error = std::move(text);
  };
  bool options_ended = false;
  for (size_t i = first; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      parsed.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    for (size_t pos = 1; pos < arg.size(); ++pos) {
      char letter = arg[pos];
      size_t at = letter == ':' ? std::string_view::npos : spec.find(letter);
      if (at == std::string_view::npos) {
        fail(std::string("illegal option -- ") + letter);
        continue;
      }
      ParsedOption option;
      option.letter = letter;
      bool takes_value = at + 1 < spec.size() && spec[at + 1] == ':';
      if (takes_value) {
        if (pos + 1 < arg.size()) {
          option.value = arg.substr(pos + 1);
          option.arg_index = i;
          option.value_offset = pos + 1;
        } else if (i + 1 < args.size()) {
          ++i;
          option.value = args[i];
          option.arg_index = i;
          option.value_offset = 0;
        } else {
          fail(std::string("option requires an argument -- ") + letter);
          break;
        }
        parsed.options.push_back(std::move(option));
        break;  // the value took the rest of this argument
      }
      parsed.options.push_back(std::move(option));
    }
  }
  return parsed;
}

}  // namespace vesperly::macsim
