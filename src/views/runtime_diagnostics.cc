#include "views/runtime_diagnostics.h"

#include "activity/saturating_math.h"
#include "bridge/auth_token.h"
#include "capture/core/capture_revision.h"
#include "store/database.h"
#include "base/json_text.h"
#include "platform/process_args.h"
#include "store/settings.h"
#include "views/agent_status.h"
#include "views/hourly_analytics.h"
#include "views/today_projection.h"

namespace vesperly {
namespace {

std::string persistence_json(const WriteQueueStats& stats) {
  return JsonObjectWriter()
      .add("lastFlushAtMs", stats.last_flush_at_ms)
      .add("lastFlushDurationMs", stats.last_flush_duration_ms)
      .add("totalFlushed", stats.total_flushed)
      .add("errors", stats.errors)
      .add("queueDepth", stats.queue_depth)
      .text();
}

// The start bookkeeping's stored values, read first by both reports, with the reader connection
// released before the other states are read: their locks come earlier in the lock order.
template <typename Report>
Status read_start_record(const AppHandle& app, Report& out) {
  VSP_ASSIGN_OR_RETURN(auto db, db_read_lock(app));
  VSP_ASSIGN_OR_RETURN(out.last_process_started_at_ms,
                       get_setting_i64(*db, SettingKey::kLastProcessStartedAtMs));
  VSP_ASSIGN_OR_RETURN(out.last_launch_agent_restart_at_ms,
                       get_setting_i64(*db, SettingKey::kLastLaunchAgentRestartAtMs));
  VSP_ASSIGN_OR_RETURN(out.last_recovery_reason,
                       get_setting_optional_string(*db, SettingKey::kLastRecoveryReason));
  return Ok();
}

}  // namespace

void record_runtime_start(const AppHandle& app, const Clock& clock) {
  int64_t unset = -1;
  app.managed<RuntimeStartTime>()->started_at_ms.compare_exchange_strong(unset, clock.now_ms());
}

int64_t runtime_started_at_ms(const AppHandle& app, const Clock& clock) {
  record_runtime_start(app, clock);
  return app.managed<RuntimeStartTime>()->started_at_ms.load();
}

std::string_view runtime_state_health_text(RuntimeState state) {
  switch (state) {
    case RuntimeState::Starting:
      return "starting";
    case RuntimeState::Healthy:
      return "healthy";
    case RuntimeState::Degraded:
      return "degraded";
    case RuntimeState::AttentionNeeded:
      return "attentionneeded";
    case RuntimeState::ShuttingDown:
      return "shuttingdown";
  }
  return "starting";
}

RuntimeReportProbes default_runtime_report_probes(const AppHandle& app) {
  RuntimeReportProbes probes;
  probes.launch_agent_loaded = [app] { return installed_launch_agent_loaded(app); };
  probes.auth_has_token = [app] { return cached_auth_token(app).has_value(); };
  return probes;
}

Result<DiagnosticsSnapshot> get_diagnostics_snapshot_blocking(const AppHandle& app,
                                                              const Clock& clock) {
  return get_diagnostics_snapshot_blocking(app, clock, default_runtime_report_probes(app));
}

Result<RuntimeHealth> get_runtime_health_blocking(const AppHandle& app, const Clock& clock) {
  return get_runtime_health_blocking(app, clock, default_runtime_report_probes(app));
}

Result<DiagnosticsSnapshot> get_diagnostics_snapshot_blocking(const AppHandle& app,
                                                              const Clock& clock,
                                                              const RuntimeReportProbes& probes) {
  DiagnosticsSnapshot out;
  VSP_RETURN_IF_ERROR(read_start_record(app, out));
  out.last_capture_tick_at_ms = last_supervisor_tick_ms(app);
  out.runtime = get_runtime_state(app);
  const int64_t now = clock.now_ms();
  out.uptime_ms = saturating_sub(now, runtime_started_at_ms(app, clock));
  out.background_mode = has_background_arg();
  out.launch_agent_loaded = probes.launch_agent_loaded && probes.launch_agent_loaded();
  out.capture_revision = capture_revision(app);
  out.capture_running = supervisor_alive(app);
  out.persistence = write_queue_stats_snapshot(app);
  out.transport = extension_transport_status(app);
  out.icons = icon_enrichment_stats_snapshot(app);
  out.meeting = read_meeting_state(app);
  out.projection_revision = projection_snapshot(app).last_updated_revision;
  out.analytics_blocks_seen = analytics_summary_snapshot(app).blocks_seen;
  out.recent_events = recent_runtime_events(app);
  return out;
}

Result<RuntimeHealth> get_runtime_health_blocking(const AppHandle& app, const Clock& clock,
                                                  const RuntimeReportProbes& probes) {
  RuntimeHealth out;
  out.runtime_state = get_runtime_state(app);
  const WriteQueueStats stats = write_queue_stats_snapshot(app);
  out.persistence_queue_depth = stats.queue_depth;
  out.persistence_last_flush_at_ms = stats.last_flush_at_ms;
  VSP_RETURN_IF_ERROR(read_start_record(app, out));
  out.last_capture_tick_at_ms = last_supervisor_tick_ms(app);
  out.runtime_started_at_ms = runtime_started_at_ms(app, clock);
  out.background_mode = has_background_arg();
  out.launch_agent_loaded = probes.launch_agent_loaded && probes.launch_agent_loaded();
  out.capture_running = supervisor_alive(app);
  out.capture_revision = capture_revision(app);
  out.transport_extension_connected = extension_seen_recently(app, clock);
  out.transport = extension_transport_status(app);
  out.auth_has_token = probes.auth_has_token && probes.auth_has_token();
  out.meeting_state = read_meeting_state(app);
  out.icons = icon_enrichment_stats_snapshot(app);
  return out;
}

std::string serialize_diagnostics_snapshot(const DiagnosticsSnapshot& s) {
  JsonObjectWriter writer;
  writer.add("runtime", std::string(runtime_state_text(s.runtime)))
      .add("uptimeMs", s.uptime_ms)
      .add("backgroundMode", s.background_mode)
      .add("launchAgentLoaded", s.launch_agent_loaded)
      .add("captureRevision", s.capture_revision)
      .add("captureRunning", s.capture_running)
      .add("lastCaptureTickAt", s.last_capture_tick_at_ms)
      .add("lastTickAtMs", s.last_capture_tick_at_ms)
      .add("lastProcessStartedAt", s.last_process_started_at_ms)
      .add("lastProcessStartedAtMs", s.last_process_started_at_ms)
      .add("lastRecoveryReason", s.last_recovery_reason)
      .add("lastLaunchAgentRestartAt", s.last_launch_agent_restart_at_ms)
      .add("lastLaunchAgentRestartAtMs", s.last_launch_agent_restart_at_ms)
      .add_raw("persistence", persistence_json(s.persistence))
      .add_raw("transport", transport_status_text(s.transport));
  serialize_icon_stats(writer, s.icons);
  writer.add_raw("meeting", meeting_phase_text(s.meeting))
      .add("projectionRevision", s.projection_revision)
      .add("analyticsBlocksSeen", s.analytics_blocks_seen);
  serialize_recent_events(writer, s.recent_events);
  return writer.text();
}

std::string serialize_runtime_health(const RuntimeHealth& h) {
  JsonObjectWriter writer;
  writer.add("runtimeState", std::string(runtime_state_health_text(h.runtime_state)))
      .add("runtimeStartedAtMs", h.runtime_started_at_ms)
      .add("backgroundMode", h.background_mode)
      .add("launchAgentLoaded", h.launch_agent_loaded)
      .add("captureRunning", h.capture_running)
      .add("lastCaptureTickAt", h.last_capture_tick_at_ms)
      .add("captureLastTickAtMs", h.last_capture_tick_at_ms)
      .add("lastProcessStartedAt", h.last_process_started_at_ms)
      .add("lastProcessStartedAtMs", h.last_process_started_at_ms)
      .add("lastRecoveryReason", h.last_recovery_reason)
      .add("lastLaunchAgentRestartAt", h.last_launch_agent_restart_at_ms)
      .add("lastLaunchAgentRestartAtMs", h.last_launch_agent_restart_at_ms)
      .add("captureRevision", h.capture_revision)
      .add("persistenceQueueDepth", h.persistence_queue_depth)
      .add("persistenceLastFlushAtMs", h.persistence_last_flush_at_ms)
      .add("transportExtensionConnected", h.transport_extension_connected)
      .add("transportMode", std::string(transport_mode_name(h.transport)))
      .add("authHasToken", h.auth_has_token)
      .add_raw("meetingState", meeting_phase_text(h.meeting_state));
  serialize_icon_stats(writer, h.icons);
  return writer.text();
}

}  // namespace vesperly
