// How one command runs once its name matched: its handler reads the arguments (an argument error
// answers the call and no body runs) and hands back the body; an inline body runs at once on the
// calling thread, a task's and a blocking body on a command worker of the runtime (joined by its
// stop, which waits up to 5 s for running bodies); a throwing blocking body answers
// "spawn_blocking: {}", as does a call made once the runtime is stopping.
// Thread-safety: any thread; a call shares nothing with other calls but the application handle.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "commands/command_args.h"
#include "commands/command_table.h"
#include "commands/invoke_call.h"
#include "platform/app_handle.h"
#include "base/result.h"

namespace vesperly {

// One call on its way to its body.
struct CommandCall {
  std::string name;
  CommandPayload payload;
  std::string window_label;
};

// What a handler is given: the application and the calling window.
struct CommandContext {
  AppHandle app;
  std::string window_label;
};

// The body of one call, its arguments already read; yields the reply text or the error text.
using CommandBody = std::function<Result<std::string>()>;

struct CommandHandler {
  std::string_view name;
  Result<CommandBody> (*prepare)(const CommandContext& context, const CommandArgs& args);
  // When set, the reply given instead of "spawn_blocking: {}" when the blocking task fails.
  std::string_view reply_on_join_failure = {};
};

// The handlers of all 62 commands (those whose bodies are not built answer "{name}: not built").
const CommandHandler* find_command_handler(std::string_view name);

// Runs `handler` in `mode` for `call` and answers through `reply` exactly once.
void run_command(const AppHandle& app, CommandMode mode, const CommandHandler& handler,
                 CommandCall call, InvokeReply reply);

// The table's command of that exact name, run; false (reply untouched) when the name is not in
// the table.
bool dispatch_invoke_command(const AppHandle& app, CommandCall call, InvokeReply& reply);

// Handler groups, one per family of commands.
std::span<const CommandHandler> runtime_command_handlers();
std::span<const CommandHandler> window_command_handlers();
std::span<const CommandHandler> capture_command_handlers();
std::span<const CommandHandler> block_command_handlers();
std::span<const CommandHandler> sync_command_handlers();
std::span<const CommandHandler> rule_command_handlers();
std::span<const CommandHandler> destination_command_handlers();

// The body of a command another piece of the program has yet to provide.
Result<std::string> not_built(std::string_view command);

}  // namespace vesperly
