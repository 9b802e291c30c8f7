#include "app/bridge_wiring.h"

#include <optional>
#include <string>

#include "bridge/extension_drain.h"
#include "capture/probes/browser_tables.h"
#include "capture/probes/frontmost_app.h"
#include "views/boot_snapshot.h"

namespace vesperly {

void install_bridge_services(const AppHandle& app) {
  install_frontmost_chromium_lookup(app, []() -> std::optional<std::string> {
    std::optional<FrontmostAppInfo> front = query_frontmost_app();
    if (!front || !is_chromium_browser(front->name)) return std::nullopt;
    return front->name;
  });
  install_boot_snapshot_rebuilder_for_views(app);
}

}  // namespace vesperly
