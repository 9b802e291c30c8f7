#include "shell/windows.h"

#include "shell/agent_placement.h"
#include "shell/shell_context.h"
#include "shell/shell_state.h"

namespace vesperly {
namespace {

Result<std::shared_ptr<ShellPlatform>> platform_of(const AppHandle& app) {
  auto platform = shell_platform(app);
  if (!platform) return Error{"the shell has no platform"};
  return platform;
}

}  // namespace

WindowSpec main_window_spec() {
  WindowSpec spec;
  spec.label = kMainWindowLabel;
  spec.title = "Vesperly Desktop";
  spec.size = {1440, 980};
  spec.min_size = {1200, 820};
  spec.start_script = std::string(kMainWindowScript);
  return spec;
}

WindowSpec agent_window_spec() {
  WindowSpec spec;
  spec.label = kAgentWindowLabel;
  spec.title = "Vesperly Agent Status";
  spec.size = {392, 560};
  spec.min_size = {392, 560};
  spec.max_size = InnerSize{392, 560};
  spec.resizable = false;
  spec.minimizable = false;
  spec.maximizable = false;
  spec.decorations = false;
  spec.transparent = true;
  spec.always_on_top = true;
  spec.start_script = std::string(kAgentWindowScript);
  return spec;
}

Status focus_window(ShellWindow& window) {
  (void)window.unminimize();
  VSP_RETURN_IF_ERROR(window.show());
  return window.focus();
}

Status show_main_window(const AppHandle& app, const std::optional<std::string>& initial_route) {
  VSP_ASSIGN_OR_RETURN(auto platform, platform_of(app));
  if (auto existing = platform->find_window(kMainWindowLabel)) return focus_window(*existing);
  WindowSpec spec = main_window_spec();
  if (initial_route) spec.initial_route = *initial_route;
  // 1440 x 980 does not fit every screen: a smaller work area gets a window of its size.
  const MainWindowPlacement placement = main_window_placement(
      spec.size, spec.min_size, platform->cursor_position(), platform->monitors());
  spec.size = placement.size;
  spec.min_size = placement.min_size;
  VSP_ASSIGN_OR_RETURN(auto created, platform->create_window(spec));
  (void)created->set_outer_position(placement.position.x, placement.position.y);
  return focus_window(*created);
}

Result<std::shared_ptr<ShellWindow>> ensure_agent_status_window(const AppHandle& app) {
  VSP_ASSIGN_OR_RETURN(auto platform, platform_of(app));
  if (auto existing = platform->find_window(kAgentWindowLabel)) return existing;
  return platform->create_window(agent_window_spec());
}

Status position_agent_status_window(const AppHandle& app, ShellWindow& window,
                                    const std::optional<PhysicalPoint>& anchor) {
  VSP_ASSIGN_OR_RETURN(auto platform, platform_of(app));
  const PhysicalPoint point =
      anchor ? *anchor : agent_anchor(std::nullopt, platform->cursor_position());
  const WindowPosition position = agent_window_position(point, platform->monitors());
  return window.set_outer_position(position.x, position.y);
}

Status show_agent_status_window(const AppHandle& app) {
  VSP_ASSIGN_OR_RETURN(auto window, ensure_agent_status_window(app));
  VSP_RETURN_IF_ERROR(position_agent_status_window(app, *window, std::nullopt));
  record_agent_window_shown(app);
  return focus_window(*window);
}

bool handle_window_event(ShellWindow& window, WindowEventKind event) {
  if (event != WindowEventKind::kCloseRequested) return false;
  const std::string label = window.label();
  if (label != kMainWindowLabel && label != kAgentWindowLabel) return false;
  (void)window.hide();
  return true;
}

}  // namespace vesperly
