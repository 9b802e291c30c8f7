#include "commands/invoke.h"

#include <future>
#include <map>
#include <memory>

#include "commands/dispatch.h"
#include "base/guarded.h"

namespace vesperly {
namespace {

// The shell's own commands, registered at set-up.
struct ShellCommands {
  // Guards the name-to-handler map; held only to look up or add an entry, never while a
  // handler runs.
  Guarded<std::map<std::string, ShellCommandHandler>> handlers{LockRank::kCommandHandlers};
};

// The name goes in as it came, unquoted and unescaped: the page shows this text as is.
std::string not_found_text(const std::string& name) { return "Command " + name + " not found"; }

}  // namespace

void register_shell_command(const AppHandle& app, std::string name, ShellCommandHandler handler) {
  auto commands = app.managed<ShellCommands>();
  auto locked = commands->handlers.lock("register_shell_command");
  if (locked.ok()) (**locked)[std::move(name)] = std::move(handler);
}

void invoke_command(const AppHandle& app, InvokeCall call, InvokeReply reply) {
  CommandCall command{call.name, CommandPayload::from_text(call.args_json), call.window_label};
  if (dispatch_invoke_command(app, std::move(command), reply)) return;

  ShellCommandHandler handler;
  {
    auto commands = app.managed<ShellCommands>();
    auto locked = commands->handlers.lock("invoke_command");
    if (!locked.ok()) {
      reply(Error{locked.error()});
      return;
    }
    auto found = (*locked)->find(call.name);
    if (found != (*locked)->end()) handler = found->second;
  }
  if (!handler) {
    reply(Error{not_found_text(call.name)});
    return;
  }
  handler(std::move(call), std::move(reply));
}

Result<std::string> invoke_command_and_wait(const AppHandle& app, InvokeCall call) {
  auto done = std::make_shared<std::promise<Result<std::string>>>();
  std::future<Result<std::string>> answer = done->get_future();
  invoke_command(app, std::move(call),
                 [done](Result<std::string> result) { done->set_value(std::move(result)); });
  return answer.get();
}

void install_shell_commands_part(const AppHandle& app) { app.install_part<ShellCommands>(); }

}  // namespace vesperly
