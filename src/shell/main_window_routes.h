// open_main_window_route: brings "main" forward on one of the interface's known pages. A route
// is accepted when it equals an allowed entry or continues it with "/" (byte for byte); anything
// else is logged and ignored, and "main" is shown all the same.
// Thread-safety: UI thread.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/app_handle.h"
#include "base/result.h"

namespace vesperly {

inline constexpr std::array<std::string_view, 6> kAllowedMainWindowRoutes = {
    "/", "/settings", "/coach", "/sessions", "/analytics", "/agent"};

bool is_allowed_main_window_route(std::string_view route);

// The log line of a refused route: the route as a JSON string, cut to its first 80 characters.
std::string blocked_route_line(std::string_view route);

// Shows "main"; an accepted route becomes its hash (or the first fragment of a new "main").
Status open_main_window_route(const AppHandle& app, const std::string& route);

}  // namespace vesperly
