#include "desktop/interim_commands.h"

#include <exception>

#include <nlohmann/json.hpp>

#include "shell/main_window_routes.h"
#include "shell/shell_context.h"
#include "shell/tray.h"
#include "shell/windows.h"

namespace vesperly {
namespace {

std::string status_reply(const Status& status) {
  return status.ok() ? "true" : "";
}

}  // namespace

ShellCommandHandler interim_program_commands(const AppHandle& app) {
  return [app](ShellInvokeCall call, ShellInvokeReply reply) {
    nlohmann::json args;
    try {
      args = nlohmann::json::parse(call.args_json);
    } catch (const std::exception& e) {
      reply(Error{std::string("invalid args: ") + e.what()});
      return;
    }
    auto answer = [&reply](const Status& status) {
      if (status.ok()) {
        reply(status_reply(status));
      } else {
        reply(Error{status.error()});
      }
    };
    if (call.name == "get_window_label") {
      reply(nlohmann::json(call.window_label).dump());
    } else if (call.name == "open_main_window") {
      answer(show_main_window(app));
    } else if (call.name == "open_agent_status_window") {
      answer(show_agent_status_window(app));
    } else if (call.name == "hide_current_window") {
      auto platform = shell_platform(app);
      auto window = platform ? platform->find_window(call.window_label) : nullptr;
      answer(window ? window->hide() : Status(Error{"no window " + call.window_label}));
    } else if (call.name == "open_main_window_route") {
      if (!args.contains("route") || !args["route"].is_string()) {
        reply(Error{"invalid args `route` for command `open_main_window_route`: missing field `route`"});
        return;
      }
      answer(open_main_window_route(app, args["route"].get<std::string>()));
    } else if (call.name == "set_tray_state") {
      const auto input = args.find("input");
      if (input == args.end() || !input->is_object() || !(*input)["visualState"].is_string() ||
          !(*input)["summary"].is_string() || !(*input)["toggleTrackingLabel"].is_string()) {
        reply(Error{"invalid args `input` for command `set_tray_state`: missing field"});
        return;
      }
      answer(set_tray_state_command(
          app, TrayState{(*input)["visualState"].get<std::string>(),
                         (*input)["summary"].get<std::string>(),
                         (*input)["toggleTrackingLabel"].get<std::string>()}));
    } else {
      reply(Error{"command " + call.name + " not found"});
    }
  };
}

}  // namespace vesperly
