#include "commands/runtime_commands.h"

#include <array>
#include <cstdio>

#include "bridge/extension_drain.h"
#include "capture/supervisor/supervisor_control.h"
#include "commands/handler_support.h"
#include "commands/shell_control.h"
#include "platform/command_runner.h"
#include "base/json_text.h"
#include "views/agent_status.h"
#include "views/boot_snapshot.h"
#include "views/runtime_startup.h"

namespace vesperly {

std::string extension_status_text(ExtensionState& state, const Clock& clock) {
  const ExtensionTransportMode mode = extension_transport_status(state);
  const bool connected = extension_seen_recently(state, clock);
  const ExtensionTransportMode again = extension_transport_status(state);
  const int64_t last_seen =
      again.kind == ExtensionTransportMode::Kind::kNotConnected ? 0 : again.last_seen_ms;
  JsonObjectWriter out;
  out.add("connected", connected);
  out.add("lastSeenMs", static_cast<uint64_t>(last_seen < 0 ? 0 : last_seen));
  out.add("transportMode", std::string(transport_mode_name(mode)));
  return out.text();
}

std::string hour_format_from_output(const std::optional<std::string>& output) {
  if (!output) return "unknown";
  const size_t first = output->find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "unknown";
  const size_t last = output->find_last_not_of(" \t\r\n");
  const std::string trimmed = output->substr(first, last - first + 1);
  if (trimmed == "1") return "24h";
  if (trimmed == "0") return "12h";
  return "unknown";
}

std::string detect_hour_format_blocking() {
  return hour_format_from_output(
      run_command_stdout("defaults", {"read", "NSGlobalDomain", "AppleICUForce24HourTime"}));
}

bool main_window_route_allowed(std::string_view route) {
  if (route == "/") return true;
  for (std::string_view allowed : {"/settings", "/coach", "/sessions", "/analytics", "/agent"}) {
    if (route.substr(0, allowed.size()) != allowed) continue;
    if (route.size() == allowed.size() || route[allowed.size()] == '/') return true;
  }
  return false;
}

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

constexpr CommandHandler kHandlers[] = {
    VSP_NOT_BUILT_HANDLER("get_diagnostics_snapshot"),
    VSP_NOT_BUILT_HANDLER("get_runtime_health"),
    VSP_NOT_BUILT_HANDLER("get_projection_state"),
    {"get_agent_shell_snapshot",
     [](const CommandContext& c, const CommandArgs&) -> Result<CommandBody> {
       AppHandle app = c.app;
       return CommandBody([app]() -> Result<std::string> {
         VSP_ASSIGN_OR_RETURN(AgentStatus status, read_agent_status(app));
         return serialize_agent_status(status);
       });
     }},
    {"start_capture_supervisor",
     [](const CommandContext& c, const CommandArgs&) -> Result<CommandBody> {
       AppHandle app = c.app;
       return body_of([app]() -> Result<CaptureSupervisorStatus> {
         VSP_RETURN_IF_ERROR(initialize_runtime(app));
         return spawn_capture_supervisor(app);
       });
     }},
    {"get_boot_snapshot",
     [](const CommandContext& c, const CommandArgs&) -> Result<CommandBody> {
       AppHandle app = c.app;
       return CommandBody([app]() -> Result<std::string> {
         drain_extension_blocks();
         VSP_ASSIGN_OR_RETURN(DesktopBootSnapshot snapshot, boot_snapshot_cached(app));
         return serialize_boot_snapshot(snapshot);
       });
     }},
    {"init_database",
     [](const CommandContext& c, const CommandArgs&) -> Result<CommandBody> {
       AppHandle app = c.app;
       return body_of([app]() -> Result<bool> {
         VSP_RETURN_IF_ERROR(initialize_runtime(app));
         return true;
       });
     }},
    {"set_launch_at_login",
     [](const CommandContext&, const CommandArgs& args) -> Result<CommandBody> {
       VSP_RETURN_IF_ERROR(args.boolean("enabled"));
       return CommandBody([] { return not_built("set_launch_at_login"); });
     }},
    VSP_NOT_BUILT_HANDLER("get_launch_at_login"),
    {"detect_hour_format",
     [](const CommandContext&, const CommandArgs&) -> Result<CommandBody> {
       return CommandBody([]() -> Result<std::string> {
         return serialize_command_result(detect_hour_format_blocking());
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
    {"get_extension_status",
     [](const CommandContext&, const CommandArgs&) -> Result<CommandBody> {
       return CommandBody(
           []() -> Result<std::string> { return extension_status_text(extension_state()); });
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
           std::string shown = json_text(nlohmann::json(route.substr(0, 80)));
           std::fprintf(stderr, "[open_main_window_route] Blocked unrecognized route: %s\n",
                        shown.c_str());
         }
         return shell.show_main_window();
       });
     }},
    {"save_text_to_desktop",
     [](const CommandContext&, const CommandArgs& args) -> Result<CommandBody> {
       VSP_RETURN_IF_ERROR(args.record<SaveDesktopTextInput>("input"));
       return CommandBody([] { return not_built("save_text_to_desktop"); });
     }},
    {"open_system_permission_settings",
     [](const CommandContext&, const CommandArgs& args) -> Result<CommandBody> {
       VSP_RETURN_IF_ERROR(args.text("target"));
       return CommandBody([] { return not_built("open_system_permission_settings"); });
     }},
    {"open_external_url",
     [](const CommandContext&, const CommandArgs& args) -> Result<CommandBody> {
       VSP_RETURN_IF_ERROR(args.text("url"));
       return CommandBody([] { return not_built("open_external_url"); });
     }},
};

}  // namespace

std::span<const CommandHandler> runtime_command_handlers() { return kHandlers; }

}  // namespace vesperly
