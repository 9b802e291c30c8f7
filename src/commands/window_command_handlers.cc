// The window, tray and system-service commands' handlers: each reaches the installed shell or
// system services and answers true, the services' value or their error. Apart from the runtime's
// own commands so that neither unit compiles the other's bodies.
// Thread-safety: the handlers hold no state; their bodies run on the command's thread.
#include <cstdio>
#include <string>
#include <string_view>

#include "commands/dispatch.h"
#include "commands/handler_support.h"
#include "commands/runtime_commands.h"
#include "commands/shell_control.h"
#include "commands/system_services.h"
#include "base/json_text.h"

namespace vesperly {
namespace {

// A shell operation answered true, or with the shell's error.
template <typename F>
Result<CommandBody> shell_body(const CommandContext& context, std::string_view command, F act) {
  AppHandle app = context.app;
  std::string name(command);
  return CommandBody([app, name, act]() -> Result<std::string> {
    VSP_ASSIGN_OR_RETURN(std::shared_ptr<ShellControl> shell, shell_control(app, name));
    VSP_RETURN_IF_ERROR(act(*shell));
    return serialize_command_result(true);
  });
}

// A body that calls the installed system services, answering the reply writer's form of the
// value or the services' error.
template <typename F>
Result<CommandBody> services_body(const CommandContext& context, std::string_view command, F act) {
  AppHandle app = context.app;
  std::string name(command);
  return body_of([app, name, act]() -> decltype(act(std::declval<SystemServices&>())) {
    VSP_ASSIGN_OR_RETURN(std::shared_ptr<SystemServices> services, system_services(app, name));
    return act(*services);
  });
}

constexpr CommandHandler kWindowHandlers[] = {
    {"set_launch_at_login",
     [](const CommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
       VSP_ASSIGN_OR_RETURN(bool enabled, args.boolean("enabled"));
       return services_body(c, "set_launch_at_login", [enabled](SystemServices& services) {
         return services.set_launch_at_login(enabled);
       });
     }},
    {"get_launch_at_login",
     [](const CommandContext& c, const CommandArgs&) -> Result<CommandBody> {
       return services_body(c, "get_launch_at_login",
                            [](SystemServices& services) { return services.get_launch_at_login(); });
     }},
    {"detect_hour_format",
     [](const CommandContext& c, const CommandArgs&) -> Result<CommandBody> {
       // The preference never fails to read: without the services it is simply unknown.
       AppHandle app = c.app;
       return CommandBody([app]() -> Result<std::string> {
         auto services = system_services(app, "detect_hour_format");
         return serialize_command_result(services.ok() ? (*services)->detect_hour_format()
                                                       : std::string("unknown"));
       });
     },
     "\"unknown\""},
    {"open_main_window",
     [](const CommandContext& c, const CommandArgs&) -> Result<CommandBody> {
       return shell_body(c, "open_main_window",
                         [](ShellControl& shell) { return shell.show_main_window(); });
     }},
    {"open_agent_status_window",
     [](const CommandContext& c, const CommandArgs&) -> Result<CommandBody> {
       return shell_body(c, "open_agent_status_window",
                         [](ShellControl& shell) { return shell.show_agent_status_window(); });
     }},
    {"get_window_label",
     [](const CommandContext& c, const CommandArgs&) -> Result<CommandBody> {
       std::string label = c.window_label;
       return CommandBody(
           [label]() -> Result<std::string> { return serialize_command_result(label); });
     }},
    {"hide_current_window",
     [](const CommandContext& c, const CommandArgs&) -> Result<CommandBody> {
       std::string label = c.window_label;
       return shell_body(c, "hide_current_window",
                         [label](ShellControl& shell) { return shell.hide_window(label); });
     }},
    {"set_tray_state",
     [](const CommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
       VSP_ASSIGN_OR_RETURN(TrayStateInput input, args.record<TrayStateInput>("input"));
       return shell_body(c, "set_tray_state",
                         [input](ShellControl& shell) { return shell.set_tray_state(input); });
     }},
    {"open_main_window_route",
     [](const CommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
       VSP_ASSIGN_OR_RETURN(std::string route, args.text("route"));
       return shell_body(c, "open_main_window_route", [route](ShellControl& shell) -> Status {
         if (main_window_route_allowed(route)) {
           VSP_RETURN_IF_ERROR(shell.navigate_main_window(route));
         } else {
           // Escaped and cut, so a page cannot write arbitrary bytes into the log.
           std::string shown;
           append_json_string(std::string_view(route).substr(0, 80), shown);
           std::fprintf(stderr, "[open_main_window_route] Blocked unrecognized route: %s\n",
                        shown.c_str());
         }
         return shell.show_main_window();
       });
     }},
    {"save_text_to_desktop",
     [](const CommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
       VSP_ASSIGN_OR_RETURN(SaveDesktopTextInput input, args.record<SaveDesktopTextInput>("input"));
       return services_body(c, "save_text_to_desktop", [input](SystemServices& services) {
         return services.save_text_to_desktop(input);
       });
     }},
    {"open_system_permission_settings",
     [](const CommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
       VSP_ASSIGN_OR_RETURN(std::string target, args.text("target"));
       return services_body(c, "open_system_permission_settings",
                            [target](SystemServices& services) {
                              return services.open_system_permission_settings(target);
                            });
     }},
    {"open_external_url",
     [](const CommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
       VSP_ASSIGN_OR_RETURN(std::string url, args.text("url"));
       return services_body(c, "open_external_url", [url](SystemServices& services) {
         return services.open_external_url(url);
       });
     }},
};

}  // namespace

std::span<const CommandHandler> window_command_handlers() { return kWindowHandlers; }

}  // namespace vesperly
