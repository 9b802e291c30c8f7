#include "base/lock_rank.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace vesperly {
namespace {

// The lock order, earliest first: a lock is taken only while every lock its thread holds comes
// earlier here. Each line says why the lock stands where it does.
struct LockRankEntry {
  LockRank rank;
  std::string_view name;
};

constexpr LockRankEntry kLockOrder[] = {
    {LockRank::kNone, "unranked"},
    // Before RuntimeState and the write queue's sender.
    {LockRank::kCaptureSupervisor, "capture_supervisor"},
    // The bridge thread's owner: held to start or take the thread.
    {LockRank::kBridgeServer, "bridge_server"},
    // Held across its probe, so before the tool runner.
    {LockRank::kDeviceActivityCache, "device_activity_cache"},
    // Held while the lock file is opened.
    {LockRank::kCaptureFileLock, "capture_file_lock"},
    // Before the settings cache's write lock and the tallies.
    {LockRank::kDbWriter, "db_write_lock"},
    // The hourly tallies: after db_write_lock.
    {LockRank::kAnalyticsRuntime, "analytics_runtime"},
    // Taken after the tallies are released or under them.
    {LockRank::kAnalyticsSummary, "analytics_summary"},
    // A reload holds it while it takes db_read_lock.
    {LockRank::kCaptureSettingsCache, "settings_cache"},
    {LockRank::kDbReader, "db_read_lock"},
    // The projection cell: after a connection.
    {LockRank::kTodayProjection, "today_projection"},
    // Released before the open segment's slot is taken.
    {LockRank::kPhantomAlternation, "phantom_alternation"},
    // A connection may be held before the slot, never taken under it.
    {LockRank::kOpenSegmentSlot, "open_segment_slot"},
    // After the slot.
    {LockRank::kNativeInputBaseline, "native_input_baseline"},
    // A leaf: held only to copy or store.
    {LockRank::kInputPermission, "input_permission"},
    // Its read lock after the slot.
    {LockRank::kIconMap, "icon_map"},
    {LockRank::kIconQueue, "icon_queue"},
    {LockRank::kIconPending, "icon_pending"},
    {LockRank::kIconFailures, "icon_failures"},
    // Innermost of the icon locks.
    {LockRank::kIconStats, "icon_stats"},
    // After any database lock, never before one.
    {LockRank::kAuthTokenCache, "auth_token_cache"},
    // After the slot and the supervisor lock.
    {LockRank::kWriteQueueSender, "write_queue_sender"},
    // Nothing is taken while it is held.
    {LockRank::kWriteQueueStats, "write_queue_stats"},
    // Leaves: held only to copy or replace a value, with no lock of ours taken inside.
    // The look-up and the keychain tools run outside it.
    {LockRank::kStorePassphrase, "store_passphrase"},
    {LockRank::kStoreDerivedKey, "store_derived_key"},
    // Held only to read or set the state; the diagnostics read it under the reader connection.
    {LockRank::kRuntimeState, "runtime_state"},
    {LockRank::kMeetingPhase, "meeting_phase"},
    {LockRank::kVisibleContexts, "visible_contexts_cache"},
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
    // Its shared lock is held across existence checks only.
    {LockRank::kAppBundleIndex, "app_bundle_index"},
    {LockRank::kAppBundleProbes, "app_bundle_probes"},
    {LockRank::kRuntimeEventHistory, "runtime_event_history"},
    {LockRank::kRuntimeEventSubscribers, "runtime_event_subscribers"},
    // The development console's event subscribers.
    {LockRank::kUiSubscribers, "ui_subscribers"},
    {LockRank::kConsoleShell, "console_shell"},
    // The simulated platform's last reading of its desktop file; nothing is taken inside it.
    {LockRank::kSimulatedDesktop, "simulated_desktop"},
    // Last: a tool may run under any lock that is held across one.
    {LockRank::kChildProcessGroups, "child_process_groups"},
};

constexpr size_t kRankCount = sizeof(kLockOrder) / sizeof(kLockOrder[0]);

// Every rank once: the table and the enumeration name the same locks.
constexpr bool every_rank_listed_once() {
  for (size_t r = 0; r < kRankCount; ++r) {
    size_t found = 0;
    for (const LockRankEntry& entry : kLockOrder) {
      if (static_cast<size_t>(entry.rank) == r) ++found;
    }
    if (found != 1) return false;
  }
  return true;
}
static_assert(every_rank_listed_once());
static_assert(kRankCount == static_cast<size_t>(LockRank::kChildProcessGroups) + 1,
              "a rank added to the enumeration needs its place in kLockOrder");

// The ranked locks the calling thread holds, in the order taken (a diagnostic, not state).
std::vector<LockRank>& held_ranks() {
  thread_local std::vector<LockRank> held;
  return held;
}

}  // namespace

std::string_view lock_rank_name(LockRank rank) {
  for (const LockRankEntry& entry : kLockOrder) {
    if (entry.rank == rank) return entry.name;
  }
  return "unknown";
}

size_t lock_rank_position(LockRank rank) {
  for (size_t i = 0; i < kRankCount; ++i) {
    if (kLockOrder[i].rank == rank) return i;
  }
  return kRankCount;
}

HeldRank::HeldRank(LockRank rank) : rank_(rank) {
  if (rank_ == LockRank::kNone) return;
  std::vector<LockRank>& held = held_ranks();
  const size_t position = lock_rank_position(rank_);
  for (LockRank other : held) {
    if (lock_rank_position(other) >= position) {
      const std::string_view taking = lock_rank_name(rank_);
      const std::string_view holding = lock_rank_name(other);
      std::fprintf(stderr, "lock order: taking %.*s while holding %.*s\n",
                   static_cast<int>(taking.size()), taking.data(), static_cast<int>(holding.size()),
                   holding.data());
      std::abort();
    }
  }
  held.push_back(rank_);
}

HeldRank::HeldRank(HeldRank&& other) noexcept : rank_(other.rank_) {
  other.rank_ = LockRank::kNone;
}

HeldRank::~HeldRank() {
  if (rank_ == LockRank::kNone) return;
  std::vector<LockRank>& held = held_ranks();
  // Guards may be released out of order; drop the newest entry of this rank.
  for (auto it = held.rbegin(); it != held.rend(); ++it) {
    if (*it == rank_) {
      held.erase(std::next(it).base());
      return;
    }
  }
}

}  // namespace vesperly
