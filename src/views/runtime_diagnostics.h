// The diagnostics snapshot and the runtime health: what other subsystems keep (state, counters,
// statistics, transport, icons, meeting, projection, analytics, events) gathered in member order,
// deciding nothing; the runtime start is recorded once by set-up on the app handle.
// Thread-safety: any thread. Diagnostics hold db_read_lock throughout; the health reads the state
// and the write-queue statistics first. Each value is copied under its owner's lock, one at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/extension_transport.h"
#include "capture/core/meeting_records.h"
#include "capture/supervisor/runtime_state.h"
#include "platform/app_handle.h"
#include "base/clock.h"
#include "base/result.h"
#include "store/write_queue_stats.h"
#include "store/icon_requests.h"
#include "events/runtime_events.h"

namespace vesperly {

// Managed on the app handle: wall-clock ms of the runtime's start, -1 until recorded.
struct RuntimeStartTime {
  std::atomic<int64_t> started_at_ms{-1};
};

// Set-up's first step: records the start (a later call keeps the first time).
void record_runtime_start(const AppHandle& app, const Clock& clock = system_clock());
// The recorded start; recorded now when set-up never did.
int64_t runtime_started_at_ms(const AppHandle& app, const Clock& clock = system_clock());

// The health form of the state: its name lower-cased without separators ("attentionneeded").
std::string_view runtime_state_health_text(RuntimeState state);

// What the reports ask of the shell and the keychain; tests replace them.
struct RuntimeReportProbes {
  std::function<bool()> launch_agent_loaded;  // default: the shell's installed probe
  std::function<bool()> auth_has_token;       // default: cached_auth_token yields a token
};
RuntimeReportProbes default_runtime_report_probes(const AppHandle& app);

struct DiagnosticsSnapshot {
  RuntimeState runtime = RuntimeState::Starting;
  int64_t uptime_ms = 0;
  bool background_mode = false;
  bool launch_agent_loaded = false;
  uint64_t capture_revision = 0;
  bool capture_running = false;
  int64_t last_capture_tick_at_ms = 0;  // lastCaptureTickAt and lastTickAtMs
  std::optional<int64_t> last_process_started_at_ms;       // written twice
  std::optional<std::string> last_recovery_reason;
  std::optional<int64_t> last_launch_agent_restart_at_ms;  // written twice
  WriteQueueStats persistence;
  ExtensionTransportMode transport;
  IconStatsSnapshot icons;
  MeetingPhase meeting;
  uint64_t projection_revision = 0;
  uint32_t analytics_blocks_seen = 0;
  std::vector<RuntimeEventRecord> recent_events;
};

struct RuntimeHealth {
  RuntimeState runtime_state = RuntimeState::Starting;
  int64_t runtime_started_at_ms = 0;
  bool background_mode = false;
  bool launch_agent_loaded = false;
  bool capture_running = false;
  int64_t last_capture_tick_at_ms = 0;  // lastCaptureTickAt and captureLastTickAtMs
  std::optional<int64_t> last_process_started_at_ms;       // written twice
  std::optional<std::string> last_recovery_reason;
  std::optional<int64_t> last_launch_agent_restart_at_ms;  // written twice
  uint64_t capture_revision = 0;
  uint64_t persistence_queue_depth = 0;
  uint64_t persistence_last_flush_at_ms = 0;
  bool transport_extension_connected = false;
  ExtensionTransportMode transport;  // written as its health name
  bool auth_has_token = false;
  MeetingPhase meeting_state;
  IconStatsSnapshot icons;
};

// The body of get_diagnostics_snapshot: the lock's or the settings reads' first error, or the
// report.
// Without `probes`, default_runtime_report_probes(app).
Result<DiagnosticsSnapshot> get_diagnostics_snapshot_blocking(const AppHandle& app,
                                                              const Clock& clock = system_clock());
Result<DiagnosticsSnapshot> get_diagnostics_snapshot_blocking(const AppHandle& app,
                                                              const Clock& clock,
                                                              const RuntimeReportProbes& probes);

// The body of get_runtime_health.
Result<RuntimeHealth> get_runtime_health_blocking(const AppHandle& app,
                                                  const Clock& clock = system_clock());
Result<RuntimeHealth> get_runtime_health_blocking(const AppHandle& app, const Clock& clock,
                                                  const RuntimeReportProbes& probes);

// The compact reply objects, members in order, absent values as null.
std::string serialize_diagnostics_snapshot(const DiagnosticsSnapshot& snapshot);
std::string serialize_runtime_health(const RuntimeHealth& health);

}  // namespace vesperly
