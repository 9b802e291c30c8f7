#include "app/setup.h"

#include <cstdio>
#include <utility>

#include "app/bridge_wiring.h"
#include "app/status_wiring.h"
#include "app/system_services_wiring.h"
#include "base/heap_policy.h"
#include "bridge/bridge_parts.h"
#include "bridge/bridge_secret.h"
#include "bridge/native_messaging.h"
#include "bridge_server/bridge_server.h"
#include "capture/core/capture_settings.h"
#include "capture/supervisor/capture_parts.h"
#include "capture/supervisor/capture_watchdog.h"
#include "commands/command_parts.h"
#include "events/runtime_events.h"
#include "platform/desktop_sources.h"
#include "platform/tool_owner.h"
#include "shell/deep_links.h"
#include "shell/shell_context.h"
#include "shell/tray.h"
#include "shell/tray_icon.h"
#include "shell/windows.h"
#include "store/store_parts.h"
#include "store/write_queue.h"
#include "views/icon_threads.h"
#include "views/runtime_diagnostics.h"
#include "views/runtime_startup.h"
#include "views/view_parts.h"
#include "views/view_runtimes.h"

namespace vesperly {
namespace {

void begin(const SetupSteps& steps, const std::string& name, bool log = true) {
  if (log) std::fprintf(stderr, "[setup] %s\n", name.c_str());
  if (steps.on_step) steps.on_step(name);
}

void not_wired(const char* name) { std::fprintf(stderr, "[setup] %s: not wired\n", name); }

// A step whose thread another subsystem starts; a table without its start function skips it.
Status start_step(const AppHandle& app, const SetupSteps& steps, const char* name,
                  const std::function<Status(const AppHandle&)>& start) {
  begin(steps, name);
  if (!start) {
    not_wired(name);
    return Ok();
  }
  return start(app);
}

Status build_tray(const AppHandle& app) {
  auto platform = shell_platform(app);
  if (!platform) return Error{"the shell has no platform"};
  if (platform->find_tray(kTrayId)) return Ok();
  auto flags = app.find<AppRuntimeFlags>();
  if (flags && flags->background_mode) {
    if (auto settings = read_capture_settings(app); settings.ok()) {
      write_tray_state(app,
                       tray_state_from_settings(settings->tracking_enabled, settings->private_mode));
    }
  }
  TrayIconOptions options;
  options.id = kTrayId;
  options.tooltip = kTrayTooltip;
  options.image = render_tray_icon(snapshot_tray_state(app).visual_state);
  VSP_RETURN_IF_ERROR(platform->create_tray(options));
  return refresh_tray_menu(app, snapshot_tray_state(app));
}

}  // namespace

TrayState tray_state_from_settings(bool tracking_enabled, bool private_mode) {
  if (private_mode) {
    return TrayState{"private", "Private Mode \u00b7 Sync Idle", kResumeTrackingLabel};
  }
  if (!tracking_enabled) {
    return TrayState{"paused", "Tracking Paused \u00b7 Sync Idle", kResumeTrackingLabel};
  }
  return default_tray_state();
}

SetupSteps program_setup_steps() {
  SetupSteps steps;
  steps.start_icon_worker = [](const AppHandle& app) { return start_icon_enrichment_worker(app); };
  steps.start_app_bundle_index = [](const AppHandle& app) { return start_app_bundle_index(app); };
  // One start brings up both view threads: the projection is subscribed, rebuilt and sent
  // before "projection-runtime" starts, then "analytics" is subscribed and its thread started.
  steps.start_projection = [](const AppHandle& app) { return start_view_runtimes(app); };
  steps.start_analytics = [](const AppHandle& app) -> Status {
    if (!app.managed<ViewRuntimes>()->running()) return Error{"Failed to start analytics runtime"};
    return Ok();
  };
  steps.store_bridge_secret = [](const AppHandle& app) {
    // Without a secret (the random source failed) nothing is stored; the bridge's protected
    // routes stay closed until a later call makes one.
    if (std::string secret = current_bridge_secret(app); !secret.empty()) {
      store_bridge_secret_in_keychain(secret);
    }
  };
  steps.start_bridge = [](const AppHandle& app, BridgeControlState control) {
    return start_extension_bridge(app, std::move(control));
  };
  steps.write_native_messaging_manifests = [](const AppHandle&) {
    write_native_messaging_manifests();
  };
  return steps;
}

void install_runtime_parts(const AppHandle& app) {
  install_store_parts(app);
  app.install_part<RuntimeEventBus>();
  install_bridge_parts(app);
  install_capture_parts(app);
  install_view_parts(app);
  install_command_parts(app);
  install_extension_bridge_part(app);
  app.install_part<DeepLinkState>();
}

void install_program_services(const AppHandle& app) {
  // Before the parts allocate: every program reads the day again and again, and should find the
  // heap the last reading freed still at hand. A refusal costs only speed, so the set-up goes on.
  if (Status heap = apply_heap_policy(); !heap.ok()) {
    std::fprintf(stderr, "[setup] %s\n", heap.error().c_str());
  }
  // The capture environment reads the desktop sources, so they go in first.
  install_desktop_sources(app, program_desktop_sources());
  install_runtime_parts(app);
  install_bridge_services(app);
  install_shell_status_probes(app);
  install_shell_system_services(app);
  // The diagnostics' uptime counts from here, not from its first reader.
  record_runtime_start(app);
  app.runtime().seal_parts();
}

Status assemble_program(const AppHandle& app, const ProgramParts& parts,
                        const SetupSteps& steps) {
  begin(steps, "event-bus", parts.log_start_and_end);
  if (parts.log_start_and_end) {
    announce_runtime_event_bus(app);
  } else {
    (void)runtime_event_bus(app);
  }

  begin(steps, "write-queue", parts.log_start_and_end);
  // The hooks go in before anything can fire them; start_write_queue starts once per process.
  install_program_services(app);
  // Tools a killed run left running would go on answering for a program that is gone.
  (void)end_orphaned_tools();
  VSP_RETURN_IF_ERROR(start_write_queue(app, WriterOptions{.log_exit = parts.log_start_and_end}));

  if (parts.views) {
    VSP_RETURN_IF_ERROR(start_step(app, steps, "icon-enrichment", steps.start_icon_worker));
    VSP_RETURN_IF_ERROR(start_step(app, steps, "app-bundle-index", steps.start_app_bundle_index));
  }

  if (parts.capture) {
    begin(steps, "initialize-runtime");
    VSP_RETURN_IF_ERROR(initialize_runtime(app));

    begin(steps, "watchdog");
    if (auto started = start_capture_watchdog(app); !started.ok()) {
      return Error{"failed to spawn thread"};
    }
  }

  if (parts.views) {
    VSP_RETURN_IF_ERROR(start_step(app, steps, "projection", steps.start_projection));
    VSP_RETURN_IF_ERROR(start_step(app, steps, "analytics", steps.start_analytics));
  }

  if (parts.bridge) {
    begin(steps, "bridge-secret");
    if (steps.store_bridge_secret) {
      steps.store_bridge_secret(app);
    } else {
      not_wired("bridge-secret");
    }

    begin(steps, "bridge");
    // The one stop flag: registered before the thread starts, so a quit during the start still
    // reaches it, and handed to the thread by value (the flag itself is shared).
    auto control = std::make_shared<BridgeControlState>();
    if (!app.manage_once(control)) control = app.find<BridgeControlState>();
    if (steps.start_bridge) {
      VSP_RETURN_IF_ERROR(steps.start_bridge(app, *control));
    } else {
      not_wired("bridge");
    }

    begin(steps, "native-messaging");
    if (steps.write_native_messaging_manifests) {
      steps.write_native_messaging_manifests(app);
    } else {
      not_wired("native-messaging");
    }
  }

  if (parts.shell) {
    begin(steps, "tray");
    VSP_RETURN_IF_ERROR(build_tray(app));

    begin(steps, "main-window");
    auto flags = app.find<AppRuntimeFlags>();
    if (!flags) return Error{"AppRuntimeFlags is not managed"};
    if (!flags->background_mode) VSP_RETURN_IF_ERROR(show_main_window(app));
  }
  return Ok();
}

Status setup_app(const AppHandle& app, const SetupSteps& steps) {
  return assemble_program(app, ProgramParts{}, steps);
}

}  // namespace vesperly
