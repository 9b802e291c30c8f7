// The lock order of the program's process-wide locks, as one table (lock_rank.cc): a thread may
// take a lock only while every lock it already holds comes earlier in the table. HeldRank records a
// lock held by the calling thread and aborts, naming both locks, when the order is broken; guards
// hold one for each ranked lock where VESPERLY_LOCK_RANK_CHECKS is on (every build type
// but Release and MinSizeRel).
// Thread-safety: the held ranks are per thread; the table is a constant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vesperly {

// The locks of the program, named; their order is the table in lock_rank.cc. Unranked locks
// (kNone) are not checked: only tests build them. A new lock goes before kChildProcessGroups,
// which stays last, and into the table.
enum class LockRank : uint8_t {
  kNone,
  kCaptureSupervisor,
  kRuntimeState,
  kBridgeServer,
  kDeviceActivityCache,
  kCaptureFileLock,
  kDbWriter,
  kAnalyticsRuntime,
  kAnalyticsSummary,
  kCaptureSettingsCache,
  kDbReader,
  kTodayProjection,
  kPhantomAlternation,
  kOpenSegmentSlot,
  kNativeInputBaseline,
  kInputPermission,
  kIconMap,
  kIconQueue,
  kIconPending,
  kIconFailures,
  kIconStats,
  kAuthTokenCache,
  kWriteQueueSender,
  kWriteQueueStats,
  kStorePassphrase,
  kStoreDerivedKey,
  kMeetingPhase,
  kVisibleContexts,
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
  kAppBundleIndex,
  kAppBundleProbes,
  kRuntimeEventHistory,
  kRuntimeEventSubscribers,
  kUiSubscribers,
  kConsoleShell,
  kSimulatedDesktop,
  kChildProcessGroups,
};

std::string_view lock_rank_name(LockRank rank);

// Where `rank` stands in the lock order; kNone first.
size_t lock_rank_position(LockRank rank);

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
