#include "views/agent_status.h"

#include <fmt/format.h>

#include <array>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json_text.h"
#include "base/utf8.h"
#include "bridge/auth_token.h"
#include "bridge/extension_transport.h"
#include "capture/core/exclusions.h"
#include "capture/probes/browser_tab.h"
#include "capture/probes/frontmost_app.h"
#include "capture/probes/idle_time.h"
#include "capture/probes/input_monitoring.h"
#include "capture/segment/live_snapshot.h"
#include "metadata/vocabulary.h"
#include "platform/command_runner.h"
#include "platform/process_args.h"
#include "store/database.h"
#include "store/settings.h"

namespace vesperly {
namespace {

constexpr const char* kAccessibilityNote =
    "Frontmost app detection unavailable. Grant Accessibility access.";
constexpr const char* kInputMonitoringNote =
    "Native input monitoring unavailable. Grant Input Monitoring if you want richer desktop "
    "interaction signatures.";
constexpr const char* kBrowserNote =
    "Browser metadata unavailable. Install the extension or grant automation access.";
constexpr const char* kIdleNote = "Idle detection unavailable on this device.";

constexpr std::array<const char*, 6> kBrowserCandidates = {
    "Google Chrome", "Brave Browser", "Arc", "Microsoft Edge", "Comet", "Safari"};

// The runtime's installed shell probes.
struct ShellProbeSlot {
  // Guards `probes`; held only to copy or replace them, never while they run.
  std::mutex mutex;
  AgentShellProbes probes;
};

AgentShellProbes installed_shell_probes(const AppHandle& app) {
  auto slot = app.managed<ShellProbeSlot>();
  std::lock_guard<std::mutex> lock(slot->mutex);
  return slot->probes;
}

std::set<std::string> running_application_names() {
  std::set<std::string> names;
  auto out = run_command_stdout(
      "osascript",
      {"-e", "tell application \"System Events\" to return name of every application process"});
  if (!out) return names;
  std::string_view rest = *out;
  while (true) {
    size_t comma = rest.find(", ");
    names.insert(std::string(trim_unicode_white_space(rest.substr(0, comma))));
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 2);
  }
  return names;
}

AgentPermissions run_permission_probe(const AppHandle& app) {
  AgentPermissions p;
  p.accessibility = frontmost_app().has_value();
  if (!p.accessibility) p.details.emplace_back(kAccessibilityNote);
  p.native_input_monitoring = input_monitoring_preflight();
  if (!p.native_input_monitoring) p.details.emplace_back(kInputMonitoringNote);
  // Taken on every probe, also when the extension decides the source.
  std::set<std::string> running = running_application_names();
  if (extension_seen_recently(app)) {
    p.browser_context_source = "extension";
    p.browser_context_ready = true;
    p.browser_automation = false;
  } else {
    for (const char* candidate : kBrowserCandidates) {
      if (running.count(candidate) == 0) continue;
      if (browser_tab_url_title(candidate)) {
        p.browser_context_source = "applescript";
        p.browser_context_ready = true;
        p.browser_automation = true;
        break;
      }
    }
    if (!p.browser_context_ready) {
      p.browser_context_source = "none";
      p.details.emplace_back(kBrowserNote);
    }
  }
  p.idle_detection = read_idle_seconds().has_value();
  if (!p.idle_detection) p.details.emplace_back(kIdleNote);
  return p;
}

std::string device_name() {
  const char* host = std::getenv("HOSTNAME");
  if (host != nullptr && is_valid_utf8(host)) return host;
  return default_device_name();
}

// Only the columns the exclusion test reads: no block's metadata is parsed to count it.
Result<int64_t> count_pending_blocks(Connection& db, const ExclusionLists& lists) {
  if (lists.apps.empty() && lists.domains.empty()) {
    auto stmt = db.prepare("SELECT COUNT(*) FROM activity_blocks_local WHERE synced_at_ms IS NULL");
    if (!stmt.ok()) return Error{fmt::format("pending_blocks prepare: {}", stmt.error())};
    auto row = stmt->step();
    if (!row.ok()) return Error{fmt::format("pending_blocks: {}", row.error())};
    if (!*row) return Error{"pending_blocks: Query returned no rows"};
    return stmt->column_int64(0);
  }
  auto stmt =
      db.prepare("SELECT app_name, domain FROM activity_blocks_local WHERE synced_at_ms IS NULL");
  if (!stmt.ok()) return Error{fmt::format("pending_prepare: {}", stmt.error())};
  int64_t count = 0;
  while (true) {
    auto row = stmt->step();
    if (!row.ok()) return Error{fmt::format("pending_query_map: {}", row.error())};
    if (!*row) break;
    std::optional<std::string> app = stmt->column_optional_text(0);
    std::optional<std::string> domain = stmt->column_optional_text(1);
    if (!is_excluded(exclusions_internal::view_of(app), exclusions_internal::view_of(domain),
                     lists)) {
      ++count;
    }
  }
  return count;
}

Result<std::optional<int64_t>> last_successful_sync(Connection& db) {
  auto stmt = db.prepare(
      "SELECT created_at_ms FROM sync_logs WHERE success = 1 ORDER BY created_at_ms DESC LIMIT 1");
  if (!stmt.ok()) return Error{fmt::format("last_sync prepare: {}", stmt.error())};
  auto row = stmt->step();
  if (!row.ok()) return Error{fmt::format("last_sync: {}", row.error())};
  if (!*row) return std::optional<int64_t>{};
  return std::optional<int64_t>{stmt->column_int64(0)};
}

Result<bool> setting_flag(Connection& db, SettingKey key) {
  VSP_ASSIGN_OR_RETURN(std::string text, get_setting_string(db, key));
  return setting_text_is_true(text);
}

}  // namespace

void install_agent_shell_probes(const AppHandle& app, AgentShellProbes probes) {
  auto slot = app.managed<ShellProbeSlot>();
  std::lock_guard<std::mutex> lock(slot->mutex);
  slot->probes = std::move(probes);
}

bool installed_launch_agent_loaded(const AppHandle& app) {
  AgentShellProbes shell = installed_shell_probes(app);
  return shell.launch_agent_loaded && shell.launch_agent_loaded();
}

std::string default_device_name() { return kDefaultDeviceName; }

AgentPermissions probe_agent_permissions(const AppHandle& app, const Clock& clock) {
  if (auto cached = cached_permissions(app, clock)) return std::move(*cached);
  AgentPermissions probed = run_permission_probe(app);
  store_permissions(app, probed, clock);
  return probed;
}

AgentProbeFacts probe_agent_facts(const AppHandle& app, const Clock& clock) {
  AgentProbeFacts facts;
  facts.permissions = probe_agent_permissions(app, clock);
  facts.background_mode = has_background_arg();
  facts.launch_agent_loaded = installed_launch_agent_loaded(app);
  facts.has_stored_auth_token = has_stored_auth_token(app, clock);
  return facts;
}

Result<AgentStatus> build_agent_status(const AppHandle& app, Connection& db,
                                       const AgentProbeFacts& facts) {
  VSP_ASSIGN_OR_RETURN(ExclusionLists lists, read_exclusion_lists(db));
  AgentStatus status;
  status.permissions = facts.permissions;
  VSP_ASSIGN_OR_RETURN(status.device_id, get_setting_string(db, SettingKey::kDeviceId));
  VSP_ASSIGN_OR_RETURN(status.tracking_enabled, setting_flag(db, SettingKey::kTrackingEnabled));
  VSP_ASSIGN_OR_RETURN(status.private_mode, setting_flag(db, SettingKey::kPrivateMode));
  VSP_ASSIGN_OR_RETURN(std::string level, get_setting_string(db, SettingKey::kCaptureLevel));
  status.capture_level = std::string(capture_level_name(parse_capture_level(level)));
  status.device_name = device_name();
  VSP_ASSIGN_OR_RETURN(status.pending_blocks, count_pending_blocks(db, lists));
  VSP_ASSIGN_OR_RETURN(status.last_sync_at_ms, last_successful_sync(db));
  status.current_snapshot = name_in_exclusion_list(build_live_snapshot(app), lists);
  VSP_ASSIGN_OR_RETURN(status.last_process_started_at_ms,
                       get_setting_i64(db, SettingKey::kLastProcessStartedAtMs));
  VSP_ASSIGN_OR_RETURN(status.last_capture_tick_at_ms, get_setting_i64(db, SettingKey::kLastCaptureTickAtMs));
  VSP_ASSIGN_OR_RETURN(status.last_recovery_reason,
                       get_setting_optional_string(db, SettingKey::kLastRecoveryReason));
  status.background_mode = facts.background_mode;
  status.launch_agent_loaded = facts.launch_agent_loaded;
  status.has_stored_auth_token = facts.has_stored_auth_token;
  VSP_ASSIGN_OR_RETURN(status.plan, get_setting_string(db, SettingKey::kPlan));
  return status;
}

Result<AgentStatus> read_agent_status(const AppHandle& app, const Clock& clock) {
  AgentProbeFacts facts = probe_agent_facts(app, clock);
  VSP_ASSIGN_OR_RETURN(auto db, db_read_lock(app));
  return build_agent_status(app, *db, facts);
}

std::string serialize_agent_permissions(const AgentPermissions& p) {
  return JsonObjectWriter()
      .add("accessibility", p.accessibility)
      .add("browser_automation", p.browser_automation)
      .add("native_input_monitoring", p.native_input_monitoring)
      .add("idle_detection", p.idle_detection)
      .add("browser_context_source", p.browser_context_source)
      .add("browser_context_ready", p.browser_context_ready)
      .add("details", p.details)
      .text();
}

void serialize_agent_status(const AgentStatus& s, std::string& out) {
  const std::string permissions = serialize_agent_permissions(s.permissions);
  out += JsonObjectWriter()
             .add("deviceId", s.device_id)
             .add("deviceName", s.device_name)
             .add("platform", s.platform)
             .add("backgroundMode", s.background_mode)
             .add("launchAgentLoaded", s.launch_agent_loaded)
             .add("trackingEnabled", s.tracking_enabled)
             .add("privateMode", s.private_mode)
             .add("captureLevel", s.capture_level)
             .add_raw("permissions", permissions)
             .add("pendingBlocks", s.pending_blocks)
             .add("lastSyncAtMs", s.last_sync_at_ms)
             .add("lastProcessStartedAt", s.last_process_started_at_ms)
             .add("lastProcessStartedAtMs", s.last_process_started_at_ms)
             .add("lastCaptureTickAt", s.last_capture_tick_at_ms)
             .add("lastCaptureTickAtMs", s.last_capture_tick_at_ms)
             .add("lastRecoveryReason", s.last_recovery_reason)
             .add_raw("currentSnapshot", serialize_capture_snapshot(s.current_snapshot))
             .add("hasStoredAuthToken", s.has_stored_auth_token)
             .add("plan", s.plan)
             .text();
}

std::string serialize_agent_status(const AgentStatus& status) {
  std::string out;
  serialize_agent_status(status, out);
  return out;
}

void install_agent_status_part(const AppHandle& app) { app.install_part<ShellProbeSlot>(); }

}  // namespace vesperly
