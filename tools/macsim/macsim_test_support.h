// Test support for the simulator's own tests: runs one of its links as a child process, the way
// the product does, with its standard streams in files of the test's temporary home, and reads
// back the keychain it keeps there. Not part of the product.
// Thread-safety: a Child is used from one thread; the functions may run on any thread.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/temp_home.h"

namespace vesperly::macsim {

// The security tool's answers when an item is missing, or is added again. Constants, not
// strings, so the case tables of other files may copy them while statics are still starting.
inline constexpr char kNotFound[] =
    "security: SecKeychainSearchCopyNext: The specified item could not be found in the "
    "keychain.\n";
inline constexpr char kAlreadyExists[] =
    "security: SecKeychainItemCreateFromContent (<default>): The specified item already exists "
    "in the keychain.\n";

// Parameter cases print as their names, which then name the cases under ctest. A test file's
// cases live in its own anonymous namespace, so each file brings this in there with `using`.
template <typename Case>
requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

struct ToolRun {
  int exit_status = -1;
  std::string out;
  std::string err;
};

// Environment changes for one child: a value to set, or none to remove the variable.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

// A link of the simulator's, in the links' folder.
std::filesystem::path tool_path(const std::string& tool);

// One spawned child whose standard streams are files in the temporary home, so no pipe can fill
// up and stall it.
class Child {
 public:
  Child(const test::TempHome& home, const std::filesystem::path& program,
        const std::vector<std::string>& args, const std::optional<std::string>& input,
        const EnvChanges& env = {});

  // Waits for the child's exit and reads what it wrote.
  ToolRun wait();

 private:
  const test::TempHome* home_ = nullptr;
  pid_t pid_ = -1;
  std::filesystem::path in_, out_, err_;
};

ToolRun run_tool(const test::TempHome& home, const std::string& tool,
                 const std::vector<std::string>& args,
                 const std::optional<std::string>& input = std::nullopt,
                 const EnvChanges& env = {});
ToolRun security(const test::TempHome& home, const std::vector<std::string>& args);
ToolRun security_interactive(const test::TempHome& home, const std::string& input);

// The quoting the product uses for one word of an interactive command line.
std::string quote_word(const std::string& text);

// The items of the keychain file, or null when there is none.
nlohmann::json keychain_items(const test::TempHome& home);

}  // namespace vesperly::macsim
