// The lock order of the program's process-wide locks, as one table: a thread may take a lock
// only while every lock it already holds comes earlier in the table. HeldRank records a lock
// held by the calling thread and aborts, naming both locks, when the order is broken; guards
// hold one for each ranked lock where VESPERLY_LOCK_RANK_CHECKS is on (every build type
// but Release and MinSizeRel).
// Thread-safety: the held ranks are per thread; the table is a constant.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace vesperly {

// Earlier first. Unranked locks (kNone) are not checked: only tests build them.
enum class LockRank : uint8_t {
  kNone,
  kCaptureSupervisor,  // before RuntimeState and the write queue's sender
  kRuntimeState,  // after the capture supervisor lock
  kBridgeServer,  // the bridge thread's owner: held to start or take the thread
  kDeviceActivityCache,  // held across its probe, so before the tool runner
  kCaptureFileLock,  // held while the lock file is opened
  kStorePassphrase,  // held across the keychain look-up, before any connection
  kDbWriter,  // before the settings cache's write lock and the tallies
  kAnalyticsRuntime,  // the hourly tallies: after db_write_lock
  kAnalyticsSummary,  // taken after the tallies are released or under them
  kCaptureSettingsCache,  // a reload holds it while it takes db_read_lock
  kDbReader,
  kTodayProjection,  // the projection cell: after a connection
  kPhantomAlternation,  // released before the open segment's slot is taken
  kOpenSegmentSlot,  // a connection may be held before the slot, never taken under it
  kNativeInputBaseline,  // after the slot
  kInputPermission,  // a leaf: held only to copy or store
  kIconMap,  // its read lock after the slot
  kIconQueue,
  kIconPending,
  kIconFailures,
  kIconStats,  // innermost of the icon locks
  kAuthTokenCache,  // after any database lock, never before one
  kWriteQueueSender,  // after the slot and the supervisor lock
  kWriteQueueStats,  // nothing is taken while it is held
  // Leaves: held only to copy or replace a value, with no lock of ours taken inside.
  kMeetingPhase,
  kVisibleContexts,
  kCaptureHooks,
  kWriteQueueHooks,
  kExtensionContexts,
  kExtensionTransport,
  kExtensionFailures,
  kExtensionBlockBuffer,
  kBridgeSecret,
  kBridgeFirstSecret,
  kBridgeStop,
  kShellControl,
  kSystemServices,
  kCommandHandlers,
  kTrayState,
  kAgentWindow,
  kDeepLinks,
  kUpdaterPending,
  kAppBundleIndex,  // its shared lock is held across existence checks only
  kAppBundleProbes,
  kRuntimeEventHistory,
  kRuntimeEventSubscribers,
  kUiSubscribers,  // the development console's event subscribers
  kChildProcessGroups,  // last: a tool may run under any lock that is held across one
};

struct LockRankEntry {
  LockRank rank;
  std::string_view name;
};

inline constexpr std::array<LockRankEntry, 49> kLockRanks = {{
    {LockRank::kNone, "unranked"},
    {LockRank::kCaptureSupervisor, "capture_supervisor"},
    {LockRank::kRuntimeState, "runtime_state"},
    {LockRank::kBridgeServer, "bridge_server"},
    {LockRank::kDeviceActivityCache, "device_activity_cache"},
    {LockRank::kCaptureFileLock, "capture_file_lock"},
    {LockRank::kStorePassphrase, "store_passphrase"},
    {LockRank::kDbWriter, "db_write_lock"},
    {LockRank::kAnalyticsRuntime, "analytics_runtime"},
    {LockRank::kAnalyticsSummary, "analytics_summary"},
    {LockRank::kCaptureSettingsCache, "settings_cache"},
    {LockRank::kDbReader, "db_read_lock"},
    {LockRank::kTodayProjection, "today_projection"},
    {LockRank::kPhantomAlternation, "phantom_alternation"},
    {LockRank::kOpenSegmentSlot, "open_segment_slot"},
    {LockRank::kNativeInputBaseline, "native_input_baseline"},
    {LockRank::kInputPermission, "input_permission"},
    {LockRank::kIconMap, "icon_map"},
    {LockRank::kIconQueue, "icon_queue"},
    {LockRank::kIconPending, "icon_pending"},
    {LockRank::kIconFailures, "icon_failures"},
    {LockRank::kIconStats, "icon_stats"},
    {LockRank::kAuthTokenCache, "auth_token_cache"},
    {LockRank::kWriteQueueSender, "write_queue_sender"},
    {LockRank::kWriteQueueStats, "write_queue_stats"},
    {LockRank::kMeetingPhase, "meeting_phase"},
    {LockRank::kVisibleContexts, "visible_contexts_cache"},
    {LockRank::kCaptureHooks, "capture_hooks"},
    {LockRank::kWriteQueueHooks, "write_queue_hooks"},
    {LockRank::kExtensionContexts, "extension_contexts"},
    {LockRank::kExtensionTransport, "extension_transport"},
    {LockRank::kExtensionFailures, "extension_failures"},
    {LockRank::kExtensionBlockBuffer, "extension_block_buffer"},
    {LockRank::kBridgeSecret, "bridge_secret"},
    {LockRank::kBridgeFirstSecret, "bridge_first_secret"},
    {LockRank::kBridgeStop, "bridge_stop"},
    {LockRank::kShellControl, "shell_control"},
    {LockRank::kSystemServices, "system_services"},
    {LockRank::kCommandHandlers, "command_handlers"},
    {LockRank::kTrayState, "tray_state"},
    {LockRank::kAgentWindow, "agent_window"},
    {LockRank::kDeepLinks, "deep_links"},
    {LockRank::kUpdaterPending, "updater_pending"},
    {LockRank::kAppBundleIndex, "app_bundle_index"},
    {LockRank::kAppBundleProbes, "app_bundle_probes"},
    {LockRank::kRuntimeEventHistory, "runtime_event_history"},
    {LockRank::kRuntimeEventSubscribers, "runtime_event_subscribers"},
    {LockRank::kUiSubscribers, "ui_subscribers"},
    {LockRank::kChildProcessGroups, "child_process_groups"},
}};

// The table lists every rank once, in the enumeration's order.
constexpr bool lock_rank_table_in_order() {
  for (size_t i = 0; i < kLockRanks.size(); ++i) {
    if (static_cast<size_t>(kLockRanks[i].rank) != i) return false;
  }
  return true;
}
static_assert(lock_rank_table_in_order());

std::string_view lock_rank_name(LockRank rank);

// Marks `rank` as held by this thread until destroyed. Aborts with "lock order: taking {rank}
// while holding {held}" when this thread already holds a lock of the same or a later rank.
class HeldRank {
 public:
  explicit HeldRank(LockRank rank);
  HeldRank(HeldRank&& other) noexcept;
  HeldRank(const HeldRank&) = delete;
  HeldRank& operator=(const HeldRank&) = delete;
  HeldRank& operator=(HeldRank&&) = delete;
  ~HeldRank();

 private:
  LockRank rank_;
};

}  // namespace vesperly
