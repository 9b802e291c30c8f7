#include "views/agent_bootstrap.h"

#include <fmt/format.h>
#include "activity/block_queries.h"
#include "base/json_text.h"
#include "capture/core/exclusions.h"
#include "store/database.h"

namespace vesperly {

Result<AgentBootstrap> build_agent_bootstrap(const AppHandle& app, const Clock& clock) {
  // The probes run system tools; they must not hold the reader up.
  const AgentProbeFacts facts = probe_agent_facts(app, clock);
  VSP_ASSIGN_OR_RETURN(auto db, db_read_lock(app));
  AgentBootstrap bootstrap;
  VSP_ASSIGN_OR_RETURN(bootstrap.status, build_agent_status(app, *db, facts));
  VSP_ASSIGN_OR_RETURN(ExclusionLists lists, read_exclusion_lists(*db));
  bootstrap.excluded_apps = std::move(lists.apps);
  bootstrap.excluded_domains = std::move(lists.domains);
  VSP_ASSIGN_OR_RETURN(bootstrap.recent_activity,
                       recent_activity(app, *db, kBootstrapRecentBlocks));

  auto journal = db->prepare_cached(kSyncJournalSql);
  if (!journal.ok()) return Error{fmt::format("sync_prepare: {}", journal.error())};
  bootstrap.sync_logs = collect_sync_log_rows(**journal);
  (void)(*journal)->reset();
  return bootstrap;
}

Result<AgentBootstrap> get_agent_bootstrap_blocking(const AppHandle& app) {
  return build_agent_bootstrap(app);
}

std::string serialize_agent_bootstrap(const AgentBootstrap& b) {
  const AgentStatus& s = b.status;
  std::string logs = "[";
  for (size_t i = 0; i < b.sync_logs.size(); ++i) {
    if (i > 0) logs += ",";
    logs += serialize_sync_log_entry(b.sync_logs[i]);
  }
  logs += "]";
  return JsonObjectWriter()
      .add("dbReady", true)
      .add("deviceId", s.device_id)
      .add("deviceName", s.device_name)
      .add("platform", s.platform)
      .add("trackingEnabled", s.tracking_enabled)
      .add("privateMode", s.private_mode)
      .add("captureLevel", s.capture_level)
      .add("excludedApps", b.excluded_apps)
      .add("excludedDomains", b.excluded_domains)
      .add_raw("permissions", serialize_agent_permissions(s.permissions))
      .add("pendingBlocks", s.pending_blocks)
      .add("lastSyncAtMs", s.last_sync_at_ms)
      .add_raw("currentSnapshot", serialize_capture_snapshot(s.current_snapshot))
      .add_raw("recentActivity", serialize_activity_block(b.recent_activity))
      .add_raw("syncLogs", logs)
      .text();
}

}  // namespace vesperly
