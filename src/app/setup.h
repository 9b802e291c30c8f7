// The one set-up of every program: the desktop program, the developer console's commands and the
// tests' runtimes are all assembled by assemble_program, which installs every service into the
// runtime (so no program can lack one another has) and starts the threads of the parts the
// program runs: capture, the view threads, the loopback bridge and, with a shell platform, the
// tray and the main window. setup_app is the desktop program's set-up: every part, in a fixed
// order once the event loop is ready; the runtime start-up's failure ends it. Each step prints
// "[setup] <step>" as it begins, so the order can be read from the log.
// Thread-safety: once per runtime; setup_app on the UI thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "bridge/bridge_control.h"
#include "shell/shell_state.h"
#include "platform/app_handle.h"
#include "base/result.h"

namespace vesperly {

// The start function of each step that starts threads of another subsystem. The program's are
// program_setup_steps(); a test replaces the ones it must not run for real. A missing one logs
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

// The real start functions, as the desktop program runs them.
SetupSteps program_setup_steps();

// What a program runs; everything else (the services, the event bus, the write queue and the
// runtime's start time) every program gets.
struct ProgramParts {
  // The runtime start-up (recovery of an interrupted run, the capture supervisor) and the
  // capture watchdog. Off, the store opens on first use and nothing is captured.
  bool capture = true;
  // The icon worker, the application index, the projection and the analytics threads.
  bool views = true;
  // The bridge secret in the keychain, the loopback bridge and the native messaging manifests.
  bool bridge = true;
  // The tray icon and, unless in agent mode, the main window; needs an installed shell platform.
  bool shell = true;
  // The set-up's steps and the writer's end are noted in the log; a one-shot console command,
  // whose every normal run would print them around its answer, turns the lines off.
  bool log_start_and_end = true;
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

// The runtime's parts, each made here unless a test installed its own first. The parts of the
// capture and view units that their headers do not name are still made on first use (and listed
// as late parts once the runtime is sealed).
void install_runtime_parts(const AppHandle& app);

// The program's heap policy (base/heap_policy.h), the runtime's parts, every service into the
// runtime of `app`, and its start time for the diagnostics' uptime; then seals the runtime's
// parts. assemble_program calls it first; a runtime that starts nothing else still calls it.
void install_program_services(const AppHandle& app);

Status assemble_program(const AppHandle& app, const ProgramParts& parts,
                        const SetupSteps& steps = program_setup_steps());

// The desktop program's set-up: every part.
Status setup_app(const AppHandle& app, const SetupSteps& steps = program_setup_steps());

}  // namespace vesperly
