#include "commands/runtime_commands.h"

#include <array>

#include "bridge/extension_drain.h"
#include "bridge/extension_state.h"
#include "capture/supervisor/supervisor_control.h"
#include "commands/handler_support.h"
#include "base/json_text.h"
#include "views/agent_status.h"
#include "views/boot_snapshot.h"
#include "views/runtime_diagnostics.h"
#include "views/runtime_startup.h"
#include "views/today_projection.h"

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

bool main_window_route_allowed(std::string_view route) {
  if (route == "/") return true;
  for (std::string_view allowed : {"/settings", "/coach", "/sessions", "/analytics", "/agent"}) {
    if (route.substr(0, allowed.size()) != allowed) continue;
    if (route.size() == allowed.size() || route[allowed.size()] == '/') return true;
  }
  return false;
}

namespace {

constexpr CommandHandler kRuntimeHandlers[] = {
    {"get_diagnostics_snapshot",
     [](const CommandContext& c, const CommandArgs&) -> Result<CommandBody> {
       AppHandle app = c.app;
       return CommandBody([app]() -> Result<std::string> {
         VSP_ASSIGN_OR_RETURN(DiagnosticsSnapshot snapshot, get_diagnostics_snapshot_blocking(app));
         return serialize_diagnostics_snapshot(snapshot);
       });
     }},
    {"get_runtime_health",
     [](const CommandContext& c, const CommandArgs&) -> Result<CommandBody> {
       AppHandle app = c.app;
       return CommandBody([app]() -> Result<std::string> {
         VSP_ASSIGN_OR_RETURN(RuntimeHealth health, get_runtime_health_blocking(app));
         return serialize_runtime_health(health);
       });
     }},
    {"get_projection_state",
     [](const CommandContext& c, const CommandArgs&) -> Result<CommandBody> {
       AppHandle app = c.app;
       return CommandBody([app]() -> Result<std::string> { return get_projection_state(app); });
     }},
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
         drain_extension_blocks(app);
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
    {"get_extension_status",
     [](const CommandContext& c, const CommandArgs&) -> Result<CommandBody> {
       AppHandle app = c.app;
       return CommandBody(
           [app]() -> Result<std::string> { return extension_status_text(extension_state(app)); });
     }},
};

}  // namespace

std::span<const CommandHandler> runtime_command_handlers() { return kRuntimeHandlers; }

}  // namespace vesperly
