// The index of every invoke command the web interface can call: its exact name and where it runs
// (inline on the shell's UI thread, or as a task whose body runs on the blocking pool). Names are
// matched as exact byte strings: no case folding, no trimming.
// Thread-safety: a constant table; any thread.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace vesperly {

enum class CommandMode {
  kInline,    // answered on the calling thread before dispatch returns
  kBlocking,  // a task that runs its body on the blocking pool
  kAsync,     // a task that awaits an asynchronous body without a blocking task
};

std::string_view command_mode_name(CommandMode mode);

struct CommandEntry {
  std::string_view name;
  CommandMode mode;
};

inline constexpr size_t kShortestCommandName = 9;
inline constexpr size_t kLongestCommandName = 32;

// All commands, in ascending name order.
std::span<const CommandEntry> command_table();

// The entry whose name equals `name` byte for byte; nullptr for any other text. Names shorter or
// longer than every entry are refused without comparing.
const CommandEntry* find_command(std::string_view name);

}  // namespace vesperly
