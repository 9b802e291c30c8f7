// The program's two webview windows: "main" (the full interface) and "agent-status" (the small
// always-on-top panel under the tray icon). Both are created hidden on first use, never
// destroyed; a close request only hides them.
// Thread-safety: UI thread only, like the platform window calls they make.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/platform.h"
#include "platform/app_handle.h"
#include "base/result.h"

namespace vesperly {

inline constexpr const char* kMainWindowLabel = "main";
inline constexpr const char* kAgentWindowLabel = "agent-status";

inline constexpr std::string_view kMainWindowScript =
    "\n  window.__VESPERLY_WINDOW_LABEL__ = 'main';\n";
inline constexpr std::string_view kAgentWindowScript =
    "\n  window.__VESPERLY_WINDOW_LABEL__ = 'agent-status';\n"
    "  if (!window.location.hash) {\n"
    "    window.location.hash = '/desktop-agent';\n"
    "  }\n";

WindowSpec main_window_spec();
WindowSpec agent_window_spec();

Status focus_window(ShellWindow& window);

// Shows "main", creating it first when absent; a new window opens on `initial_route` when one
// is given (the address fragment of its first load).
Status show_main_window(const AppHandle& app,
                        const std::optional<std::string>& initial_route = std::nullopt);

Result<std::shared_ptr<ShellWindow>> ensure_agent_status_window(const AppHandle& app);
Status position_agent_status_window(const AppHandle& app, ShellWindow& window,
                                    const std::optional<PhysicalPoint>& anchor);
Status show_agent_status_window(const AppHandle& app);

enum class WindowEventKind { kCloseRequested, kOther };

// Answers whether the close was refused (the window is hidden instead).
bool handle_window_event(ShellWindow& window, WindowEventKind event);

}  // namespace vesperly
