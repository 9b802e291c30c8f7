// security: generic passwords of the simulated login keychain, in the command-line form
// ("security find-generic-password -a A -s S -w") and the interactive form ("security -i", one
// command line a line on standard input; quoting in command_words.h).

#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include "command_words.h"
#include "keychain.h"
#include "options.h"
#include "tools.h"

namespace vesperly::macsim {
namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitItemNotFound = 44;
constexpr int kExitDuplicateItem = 45;

constexpr std::string_view kItemNotFound =
    "security: SecKeychainSearchCopyNext: The specified item could not be found in the "
    "keychain.\n";
constexpr std::string_view kDuplicateItem =
    "security: SecKeychainItemCreateFromContent (<default>): The specified item already exists "
    "in the keychain.\n";
constexpr std::string_view kUsage =
    "usage: security [-i] command [command options]\n"
    "    -i  Run in interactive mode: one command line a line from standard input.\n"
    "Commands:\n"
    "    add-generic-password     Add a generic password item.\n"
    "    delete-generic-password  Delete a generic password item.\n"
    "    find-generic-password    Find a generic password item.\n";

constexpr std::string_view kAddName = "add-generic-password";
constexpr std::string_view kAddSpec = "Ua:s:w:";

void print_out(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }
void print_err(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

int simulator_failure(const std::string& error) {
  print_err("vesperly-macsim: security: " + error + "\n");
  return kExitFailure;
}

int find_generic_password(const ParsedOptions& parsed, const std::filesystem::path& home) {
  auto found = find_keychain_item(home, parsed.value_of('a'), parsed.value_of('s'));
  if (!found.ok()) return simulator_failure(found.error());
  if (!*found) {
    print_err(kItemNotFound);
    return kExitItemNotFound;
  }
  const KeychainItem& item = **found;
  if (parsed.has('w')) {
    print_out(item.secret + "\n");
  } else {
    print_out("keychain: \"" + (home / "keychain.json").string() + "\"\nclass: \"genp\"\n" +
              "attributes:\n    \"acct\"<blob>=\"" + item.account + "\"\n    \"svce\"<blob>=\"" +
              item.service + "\"\n");
  }
  return 0;
}

int add_generic_password(const ParsedOptions& parsed, const std::filesystem::path& home) {
  KeychainItem item{parsed.value_of('a').value_or(""), parsed.value_of('s').value_or(""),
                    parsed.value_of('w').value_or("")};
  auto outcome = add_keychain_item(home, item, parsed.has('U'));
  if (!outcome.ok()) return simulator_failure(outcome.error());
  if (*outcome == AddOutcome::kAlreadyExists) {
    print_err(kDuplicateItem);
    return kExitDuplicateItem;
  }
  return 0;
}

int delete_generic_password(const ParsedOptions& parsed, const std::filesystem::path& home) {
  auto deleted = delete_keychain_item(home, parsed.value_of('a'), parsed.value_of('s'));
  if (!deleted.ok()) return simulator_failure(deleted.error());
  if (!*deleted) {
    print_err(kItemNotFound);
    return kExitItemNotFound;
  }
  print_out("password has been deleted.\n");
  return 0;
}

struct Command {
  std::string_view name;
  std::string_view spec;  // getopt option string
  std::string_view usage;
  int (*run)(const ParsedOptions&, const std::filesystem::path&);
};

constexpr std::array kCommands = {
    Command{"find-generic-password", "a:s:w",
            "usage: find-generic-password [-a account] [-s service] [-w]\n", find_generic_password},
    Command{kAddName, kAddSpec,
            "usage: add-generic-password [-U] [-a account] [-s service] [-w password]\n",
            add_generic_password},
    Command{"delete-generic-password", "a:s:",
            "usage: delete-generic-password [-a account] [-s service]\n", delete_generic_password},
};

// Runs words[first] as a command with the words after it as its arguments.
int run_command(const std::vector<std::string>& words, size_t first,
                const std::filesystem::path& home) {
  const std::string& name = words[first];
  for (const Command& command : kCommands) {
    if (command.name != name) continue;
    ParsedOptions parsed = parse_options(words, first + 1, command.spec);
    if (!parsed.error && !parsed.operands.empty()) {
      parsed.error = "unexpected argument: " + parsed.operands.front();
    }
    if (parsed.error) {
      print_err("security: " + name + ": " + *parsed.error + "\n");
      print_err(command.usage);
      return kExitUsage;
    }
    return command.run(parsed, home);
  }
  print_err("security: unknown command \"" + name + "\"\n");
  print_err(kUsage);
  return kExitUsage;
}

// Each line is one command; the status is that of the last command that failed.
int run_interactive(std::string_view input, const std::filesystem::path& home) {
  int status = 0;
  while (!input.empty()) {
    size_t end = input.find('\n');
    std::string_view line = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    auto words = split_command_words(line);
    if (!words.ok()) {
      print_err("security: " + words.error() + "\n");
      status = kExitFailure;
      continue;
    }
    if (words->empty()) continue;
    std::vector<std::string> texts;
    for (CommandWord& word : *words) texts.push_back(std::move(word.text));
    int result = run_command(texts, 0, home);
    if (result != 0) status = result;
  }
  return status;
}

struct GlobalOptions {
  bool interactive = false;
  size_t command_index = 0;  // first argument after the global options
  std::optional<char> illegal;
};

GlobalOptions parse_global_options(const std::vector<std::string>& args) {
  GlobalOptions global;
  size_t i = 0;
  for (; i < args.size() && args[i].size() > 1 && args[i][0] == '-'; ++i) {
    if (args[i] == "--") {
      ++i;
      break;
    }
    for (char letter : std::string_view(args[i]).substr(1)) {
      if (letter == 'i') {
        global.interactive = true;
      } else if (!global.illegal) {
        global.illegal = letter;
      }
    }
  }
  global.command_index = i;
  return global;
}

// Masks every -w value of an add-generic-password command among words[first + 1..], through
// `replace(index, masked)`, which is handed the word's index and its masked text.
template <typename Replace>
void mask_add_command(const std::vector<std::string>& words, size_t first, Replace replace) {
  if (first >= words.size() || words[first] != kAddName) return;
  ParsedOptions parsed = parse_options(words, first + 1, kAddSpec);
  for (auto it = parsed.options.rbegin(); it != parsed.options.rend(); ++it) {
    if (it->letter != 'w' || !it->value) continue;
    replace(it->arg_index, words[it->arg_index].substr(0, it->value_offset) + "***");
  }
}

std::string mask_interactive_line(std::string_view line) {
  auto words = split_command_words(line);
  // A line that does not split may hide a secret anywhere in it.
  if (!words.ok()) return "***";
  std::vector<std::string> texts;
  for (const CommandWord& word : *words) texts.push_back(word.text);
  std::string masked(line);
  // Right to left, so the spans of the words still to be replaced stay valid.
  mask_add_command(texts, 0, [&](size_t index, const std::string& text) {
    const CommandWord& word = (*words)[index];
    masked.replace(word.begin, word.end - word.begin, text);
  });
  return masked;
}

}  // namespace

bool security_reads_input(const std::vector<std::string>& args) {
  return parse_global_options(args).interactive;
}

void mask_security_secrets(std::vector<std::string>& args, std::optional<std::string>& input) {
  mask_add_command(args, parse_global_options(args).command_index,
                   [&](size_t index, const std::string& text) { args[index] = text; });
  if (!input) return;
  std::string masked;
  std::string_view rest = *input;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    masked += mask_interactive_line(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    masked.push_back('\n');
    rest = rest.substr(end + 1);
  }
  input = std::move(masked);
}

int run_security(const Invocation& call) {
  GlobalOptions global = parse_global_options(call.args);
  if (global.illegal) {
    print_err(std::string("security: illegal option -- ") + *global.illegal + "\n");
    print_err(kUsage);
    return kExitUsage;
  }
  bool has_command = global.command_index < call.args.size();
  if (global.interactive) {
    if (has_command) {
      print_err(kUsage);
      return kExitUsage;
    }
    return run_interactive(call.input.value_or(""), call.home);
  }
  if (!has_command) {
    print_err(kUsage);
    return kExitUsage;
  }
  return run_command(call.args, global.command_index, call.home);
}

}  // namespace vesperly::macsim
