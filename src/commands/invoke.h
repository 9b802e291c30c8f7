// The single way in for the web interface: one invoke call (command name, JSON arguments,
// calling window) is matched by its exact name against the command table and answered once,
// inline or from its task. Names the table does not hold go to the handlers the shell
// registered (its plugin:* commands); any other name is answered "Command {name} not found"
// with the name's own bytes in place of the braces.
// Thread-safety: invoke_command may be called from any thread; `reply` runs exactly once, on
// the calling thread (inline commands, argument errors) or on a task thread.
#pragma once

#include <string>

#include "base/result.h"
#include "commands/invoke_call.h"
#include "platform/app_handle.h"

namespace vesperly {

// Runs one command; `reply` is called exactly once, from any thread (inline commands may call it
// before invoke_command returns).
void invoke_command(const AppHandle& app, InvokeCall call, InvokeReply reply);

// Names handled by the shell itself (plugin:* commands) are registered here by the shell at set-up.
// A name of the command table is never taken over by a registered handler.
void register_shell_command(const AppHandle& app, std::string name, ShellCommandHandler handler);

// Runs one call and waits for its answer (for the developer console and tests).
Result<std::string> invoke_command_and_wait(const AppHandle& app, InvokeCall call);

// The set-up's part of this unit in the runtime of `app`: the empty table of shell handlers.
void install_shell_commands_part(const AppHandle& app);

}  // namespace vesperly
