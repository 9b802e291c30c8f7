#include "views/runtime_startup.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "capture/core/capture_debug_log.h"
#include "capture/core/capture_environment.h"
#include "capture/segment/segment_recovery.h"
#include "capture/supervisor/runtime_state.h"
#include "capture/supervisor/supervisor_control.h"
#include "platform/process_args.h"
#include "store/boot_snapshot_cache.h"
#include "platform/command_runner.h"
#include "store/database.h"
#include "store/settings.h"
#include "store/write_queue_stats.h"

namespace vesperly {
namespace {

// Whether this runtime's start bookkeeping has run; one per runtime, so a test's own runtime
// starts unbooked.
struct RuntimeInitialized {
  std::atomic<bool> done{false};
};

std::atomic<bool>& initialized_flag(const AppHandle& app) {
  return app.managed<RuntimeInitialized>()->done;
}

// Start and clean-exit bookkeeping of the first call. The start writes "false" into
// lastProcessEndedCleanly; only a clean exit writes "true" again.
Status record_process_start(Connection& db, int64_t now) {
  VSP_ASSIGN_OR_RETURN(std::string ended_cleanly,
                       get_setting_string(db, SettingKey::kLastProcessEndedCleanly));
  const bool clean = setting_text_is_true(ended_cleanly);
  VSP_RETURN_IF_ERROR(set_setting_value(db, SettingKey::kLastProcessStartedAtMs, std::to_string(now)));
  VSP_RETURN_IF_ERROR(set_setting_value(db, SettingKey::kLastProcessEndedCleanly, "false"));
  if (has_background_arg()) {
    VSP_RETURN_IF_ERROR(set_setting_value(db, SettingKey::kLastLaunchAgentRestartAtMs, std::to_string(now)));
  }
  if (!clean) {
    VSP_RETURN_IF_ERROR(
        set_setting_value(db, SettingKey::kLastRecoveryReason, "process_restarted_after_unclean_exit"));
  }
  return Ok();
}

// The snapshot's probes run system tools: a hung one must hold neither the start (the tray comes
// after it) nor the supervisor's first tick, so the rebuild runs on a thread of its own, and
// takes the writer itself once the probes have answered.
void rebuild_boot_snapshot_beside_the_start(const AppHandle& app) {
  Status spawned = app.runtime().spawn(StopStage::kBridgeAndViews, "boot-snapshot", [app] {
    if (Status rebuilt = rebuild_boot_snapshot(app); !rebuilt.ok()) {
      std::fprintf(stderr, "[boot-snapshot] rebuild at start failed: %s\n", rebuilt.error().c_str());
    }
  });
  if (!spawned.ok()) {
    std::fprintf(stderr, "[boot-snapshot] rebuild at start not started: %s\n",
                 spawned.error().c_str());
  }
}

std::string debug_text(const std::optional<std::string>& text) {
  return text ? fmt::format("Some(\"{}\")", *text) : "None";
}

}  // namespace

bool runtime_initialized(const AppHandle& app) { return initialized_flag(app).load(); }

void warm_up_recent_app_icons(const AppHandle& app) {
  warm_up_recent_app_icons(app, icon_requests(app));
}

void warm_up_recent_app_icons(const AppHandle& app, IconRequests& icons) {
  auto reader = db_read_lock(app);
  if (!reader.ok()) return;
  auto query = (*reader)->prepare(kIconWarmUpSql);
  if (!query.ok()) return;
  std::vector<std::string> names;
  for (auto row = query->step(); row.ok() && *row; row = query->step()) {
    if (query->column_type(0) == SQLITE_TEXT) names.push_back(query->column_text(0));
  }
  for (const std::string& name : names) icons.warm_up_app_icon(**reader, app, name);
}

Status initialize_runtime(const AppHandle& app) {
  VSP_RETURN_IF_ERROR(ensure_db_connections(app));
  auto env = capture_environment(app);
  {
    VSP_RETURN_IF_ERROR(with_db_writer(app, [&](Connection& writer) -> Status {
      // Swapped before the bookkeeping runs, so a failed bookkeeping is not tried again.
      if (!initialized_flag(app).exchange(true)) {
        VSP_RETURN_IF_ERROR(record_process_start(writer, env->clock->now_ms()));
      }
      VSP_RETURN_IF_ERROR(flush_segment_to_block(writer, app, icon_requests(app)));
      return Ok();
    }));
  }
  rebuild_boot_snapshot_beside_the_start(app);
  warm_up_recent_app_icons(app);
  VSP_ASSIGN_OR_RETURN(CaptureSupervisorStatus status,
                       reconcile_capture_supervisor(app, std::nullopt));
  capture_debug_log(fmt::format("initialize runtime: running={} paused={} last_error={}",
                                status.running, capture_paused_reason_debug(status.paused_reason),
                                debug_text(status.last_error)));
  set_runtime_state(app, RuntimeState::Healthy);
  return Ok();
}

Status app_exit(const AppHandle& app) {
  set_runtime_state(app, RuntimeState::ShuttingDown);
  VSP_RETURN_IF_ERROR(
      pause_capture_supervisor(app, CapturePausedReason::Stopped, EndedBy(FlushReason::kAppExit)));
  // A tool still running now (a hung probe of an older tick) would outlive the program.
  kill_running_tools();
  // Operations the writer still holds after failed commits go with the process: that end is not
  // clean, and the caller hears why.
  if (auto failing = write_queue_stats_snapshot(app).failing) {
    return Error{fmt::format("app_exit: {}", *failing)};
  }
  (void)with_db_writer(app, [](Connection& writer) {
    return set_setting_value(writer, SettingKey::kLastProcessEndedCleanly, "true");
  });
  return Ok();
}

void install_runtime_startup_part(const AppHandle& app) { app.install_part<RuntimeInitialized>(); }

}  // namespace vesperly
