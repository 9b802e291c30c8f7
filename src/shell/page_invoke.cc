#include "shell/page_invoke.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "base/json_text.h"
#include "base/payload_fields.h"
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
  auto parsed_message = parse_payload_json(message);
  if (!parsed_message.ok()) {
    reply(Error{"invalid invoke message: " + parsed_message.error()});
    return;
  }
  const nlohmann::json& parsed = parsed_message.value();
  if (!parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string()) {
    reply(Error{"invalid invoke message: missing command name"});
    return;
  }
  call.name = parsed["cmd"].get<std::string>();
  const auto args = parsed.find("args");
  if (args == parsed.end() || args->is_null()) {
    call.args_json = "{}";
  } else if (args->is_object()) {
    call.args_json = json_text(*args);
  } else {
    reply(Error{"invalid invoke message: args must be an object"});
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
  return JsonObjectWriter().add("error", reply.error()).text();
}

}  // namespace vesperly
