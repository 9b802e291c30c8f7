// Small pieces every command handler uses: turning a body's result into the reply text, and
// wrapping a body so that it runs later with what it captured.
// Thread-safety: pure helpers.
#pragma once

#include <string>
#include <utility>
#include <variant>

#include "commands/dispatch.h"
#include "commands/reply_writer.h"
#include "base/result.h"

namespace vesperly {

template <typename T>
Result<std::string> reply_of(Result<T> result) {
  if (!result.ok()) return Error{std::move(result).error()};
  return serialize_command_result(std::move(result).value());
}

inline Result<std::string> reply_of(Status status) {
  if (!status.ok()) return Error{std::move(status).error()};
  return serialize_command_result(std::monostate{});
}

// A body from a callable yielding any Result (or Status) the reply writer knows.
template <typename F>
Result<CommandBody> body_of(F f) {
  return CommandBody([f = std::move(f)]() mutable -> Result<std::string> { return reply_of(f()); });
}

// The handler of a command without arguments whose body another piece of the program provides
// later: it answers "{name}: not built".
#define VSP_NOT_BUILT_HANDLER(command)                                              \
  CommandHandler {                                                                  \
    command, [](const CommandContext&, const CommandArgs&) -> Result<CommandBody> { \
      return CommandBody([] { return not_built(command); });                        \
    }                                                                               \
  }

}  // namespace vesperly
