#include "shell/main_window_routes.h"

#include <cstdio>

#include "base/json_text.h"
#include "shell/shell_context.h"
#include "shell/windows.h"
#include "base/utf8.h"

namespace vesperly {
namespace {

// The first `count` characters; invalid bytes count as one replaced character each.
std::string first_chars(std::string_view text, size_t count) {
  const std::string clean = utf8_sanitize(text);
  size_t at = 0;
  for (size_t n = 0; n < count && at < clean.size(); ++n) at += decode_utf8_at(clean, at).length;
  return clean.substr(0, at);
}

}  // namespace

bool is_allowed_main_window_route(std::string_view route) {
  for (std::string_view entry : kAllowedMainWindowRoutes) {
    if (route == entry) return true;
    if (route.size() > entry.size() && route.substr(0, entry.size()) == entry &&
        route[entry.size()] == '/') {
      return true;
    }
  }
  return false;
}

std::string blocked_route_line(std::string_view route) {
  return "[open_main_window_route] Blocked unrecognized route: " +
         json_string_text(first_chars(route, 80));
}

Status open_main_window_route(const AppHandle& app, const std::string& route) {
  if (is_allowed_main_window_route(route)) {
    auto platform = shell_platform(app);
    if (platform) {
      if (auto main = platform->find_window(kMainWindowLabel)) {
        (void)main->evaluate("window.location.hash = " + json_string_text(route) + ";");
        return show_main_window(app);
      }
    }
    return show_main_window(app, route);
  }
  std::fprintf(stderr, "%s\n", blocked_route_line(route).c_str());
  return show_main_window(app);
}

}  // namespace vesperly
