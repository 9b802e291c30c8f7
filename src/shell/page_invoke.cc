#include "shell/page_invoke.h"

#include <exception>
#include <utility>

#include <nlohmann/json.hpp>

#include "shell/generated_context.h"

namespace vesperly {

PageInvokeRouter::PageInvokeRouter(std::shared_ptr<const GeneratedContext> context,
                                   ShellCommandHandler program_commands)
    : context_(std::move(context)), program_commands_(std::move(program_commands)) {}

void PageInvokeRouter::register_shell_command(std::string name, ShellCommandHandler handler) {
  shell_commands_[std::move(name)] = std::move(handler);
}

void PageInvokeRouter::handle(std::string_view message, const std::string& window_label,
                              bool local_page, ShellInvokeReply reply) const {
  if (!local_page) {
    reply(Error{"invoke refused: the page is not one of the program's own"});
    return;
  }
  ShellInvokeCall call;
  call.window_label = window_label;
  try {
    const nlohmann::json parsed = nlohmann::json::parse(message);
    if (!parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string()) {
      reply(Error{"invalid invoke message: missing command name"});
      return;
    }
    call.name = parsed["cmd"].get<std::string>();
    const auto args = parsed.find("args");
    if (args == parsed.end() || args->is_null()) {
      call.args_json = "{}";
    } else if (args->is_object()) {
      call.args_json = args->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } else {
      reply(Error{"invalid invoke message: args must be an object"});
      return;
    }
  } catch (const std::exception& e) {
    reply(Error{std::string("invalid invoke message: ") + e.what()});
    return;
  }
  if (call.name.rfind("plugin:", 0) == 0) {
    if (!context_ || !shell_command_allowed(*context_, call.name, window_label, local_page)) {
      reply(Error{call.name + " not allowed on window " + window_label});
      return;
    }
    auto handler = shell_commands_.find(call.name);
    if (handler == shell_commands_.end()) {
      reply(Error{call.name + " is not available in this program"});
      return;
    }
    handler->second(std::move(call), std::move(reply));
    return;
  }
  if (!program_commands_) {
    reply(Error{"Command " + call.name + " not found"});
    return;
  }
  program_commands_(std::move(call), std::move(reply));
}

std::string page_reply_envelope(const Result<std::string>& reply) {
  if (reply.ok()) return "{\"ok\":" + (reply.value().empty() ? std::string("null") : reply.value()) + "}";
  nlohmann::json envelope = {{"error", reply.error()}};
  return envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace vesperly
