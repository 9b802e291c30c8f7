// The lock order of the program's process-wide locks, as one table: a thread may take a lock
// only while every lock it already holds comes earlier in the table. HeldRank records a lock
// held by the calling thread and aborts, naming both locks, when the order is broken; guards
// hold one for each ranked lock in debug builds.
// Thread-safety: the held ranks are per thread; the table is a constant.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace vesperly {

// Earlier first. Unranked locks (kNone) are leaves that never nest and are not checked.
enum class LockRank : uint8_t {
  kNone,
  kCaptureSupervisor,     // before RuntimeState and the write queue's sender
  kRuntimeState,          // after the capture supervisor lock
  kDbWriter,              // db_write_lock: before the settings cache's write lock
  kCaptureSettingsCache,  // a reload holds it while it takes db_read_lock
  kDbReader,              // db_read_lock
  kOpenSegmentSlot,       // a connection may be held before the slot, never taken under it
  kNativeInputBaseline,   // after the slot
  kIconMap,               // its read lock after the slot
  kAuthTokenCache,        // after any database lock, never before one
  kWriteQueueSender,      // after the slot and the supervisor lock
  kWriteQueueStats,       // innermost: nothing is taken while it is held
};

struct LockRankEntry {
  LockRank rank;
  std::string_view name;
};

inline constexpr std::array<LockRankEntry, 12> kLockRanks = {{
    {LockRank::kNone, "unranked"},
    {LockRank::kCaptureSupervisor, "capture_supervisor"},
    {LockRank::kRuntimeState, "runtime_state"},
    {LockRank::kDbWriter, "db_write_lock"},
    {LockRank::kCaptureSettingsCache, "settings_cache"},
    {LockRank::kDbReader, "db_read_lock"},
    {LockRank::kOpenSegmentSlot, "open_segment_slot"},
    {LockRank::kNativeInputBaseline, "native_input_baseline"},
    {LockRank::kIconMap, "icon_map"},
    {LockRank::kAuthTokenCache, "auth_token_cache"},
    {LockRank::kWriteQueueSender, "write_queue_sender"},
    {LockRank::kWriteQueueStats, "write_queue_stats"},
}};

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
