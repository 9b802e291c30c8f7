// setup_app: brings up every long-lived part of the program, in a fixed order, once the event
// loop is ready: event bus, write queue, icon worker, application index, the runtime start-up
// (its failure ends the set-up), watchdog, projection, analytics, bridge secret and bridge,
// native messaging registration, the tray icon and, unless in agent mode, the main window.
// Steps whose start functions live in other subsystems are called through SetupSteps; each
// step prints "[setup] <step>" as it begins, so the order can be read from the log.
// Thread-safety: UI thread, once.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "bridge/bridge_control.h"
#include "shell/shell_state.h"
#include "platform/app_handle.h"
#include "base/result.h"

namespace vesperly {

// One start function per step that another subsystem owns. A missing one logs
// "[setup] <step>: not wired" and the set-up goes on.
struct SetupSteps {
  // Step 3: the icon queue into its slot, thread "icon-enrichment".
  std::function<Status(const AppHandle&)> start_icon_worker;
  // Step 4: thread "app-bundle-index".
  std::function<Status(const AppHandle&)> start_app_bundle_index;
  // Step 7: subscribe "projection", rebuild, emit, thread "projection-runtime".
  std::function<Status(const AppHandle&)> start_projection;
  // Step 8: subscribe "analytics", thread "analytics-runtime".
  std::function<Status(const AppHandle&)> start_analytics;
  // Step 9: the current bridge secret into the keychain (failures only logged).
  std::function<void(const AppHandle&)> store_bridge_secret;
  // Step 10: thread "extension-bridge" with the shared stop flag.
  std::function<Status(const AppHandle&, BridgeControlState)> start_bridge;
  // Step 11: the native messaging manifests (problems only logged).
  std::function<void(const AppHandle&)> write_native_messaging_manifests;
  // Observes each step's name as it begins (tests); the log line is printed in any case.
  std::function<void(const std::string&)> on_step;
};

// The step names, in order, as the log shows them.
inline constexpr const char* kSetupStepNames[] = {
    "event-bus",        "write-queue", "icon-enrichment", "app-bundle-index",
    "initialize-runtime", "watchdog",  "projection",      "analytics",
    "bridge-secret",    "bridge",      "native-messaging", "tray",
    "main-window"};

// In agent mode the tray starts from the stored capture settings: paused, private or running,
// with the matching toggle label (the pages set it later when a window opens).
TrayState tray_state_from_settings(bool tracking_enabled, bool private_mode);

Status setup_app(const AppHandle& app, const SetupSteps& steps);

}  // namespace vesperly
