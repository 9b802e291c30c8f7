// The record the interface paints at start and after every change of the capture settings: the
// device, the capture settings and exclusions, the permission notes, the upload backlog and the
// last upload, the live snapshot, the newest activity and the newest sync journal entries.
// Thread-safety: any thread (a blocking-pool worker). The agent-status probes run first without
// any database lock; then db_read_lock is held for the whole assembly, never the writer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "activity/activity_block.h"
#include "base/clock.h"
#include "base/result.h"
#include "platform/app_handle.h"
#include "store/sync_log.h"
#include "views/agent_status.h"

namespace vesperly {

inline constexpr size_t kBootstrapRecentBlocks = 6;

inline constexpr std::string_view kSyncJournalSql =
    "SELECT created_at_ms, success, count, message\n"
    "            FROM sync_logs\n"
    "            ORDER BY created_at_ms DESC\n"
    "            LIMIT 8";

struct AgentBootstrap {
  AgentStatus status;  // device, settings, permissions, backlog, last sync, live snapshot
  std::vector<std::string> excluded_apps;
  std::vector<std::string> excluded_domains;
  std::vector<ActivityBlock> recent_activity;  // newest first, excluded ones dropped
  std::vector<SyncLogEntry> sync_logs;         // the 8 newest, newest first
};

// Errors: the reader lock's text, the agent status's, the exclusion lists', the recent
// activity's and "sync_prepare: {}".
Result<AgentBootstrap> build_agent_bootstrap(const AppHandle& app,
                                             const Clock& clock = system_clock());

// The get_agent_bootstrap command's body.
Result<AgentBootstrap> get_agent_bootstrap_blocking(const AppHandle& app);

// {"dbReady", "deviceId", "deviceName", "platform", "trackingEnabled", "privateMode",
// "captureLevel", "excludedApps", "excludedDomains", "permissions", "pendingBlocks",
// "lastSyncAtMs", "currentSnapshot", "recentActivity", "syncLogs"} in this order.
std::string serialize_agent_bootstrap(const AgentBootstrap& bootstrap);

}  // namespace vesperly
