// The desktop boot snapshot: the payload the interface paints first (agent status, today's home
// summary, the ten newest blocks, the day's largest workstreams), kept in a process-wide cache
// that serves copies for up to 29,999 ms unless marked dirty, and written into the single row of
// desktop_boot_snapshot whenever it is built. A rebuild notes the dirty generation before it
// starts, so a mark that arrives while it runs keeps the new snapshot dirty.
// Thread-safety: any thread. The cache's mutex is a leaf, held only to test, copy or replace the
// content. boot_snapshot_cached and store_new_boot_snapshot must be called WITHOUT a database
// lock: they probe first, then take db_write_lock for the build and the write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "activity/activity_block.h"
#include "base/clock.h"
#include "base/result.h"
#include "platform/app_handle.h"
#include "store/sqlite.h"
#include "views/agent_status.h"
#include "views/home_summary.h"

namespace vesperly {

inline constexpr int64_t kBootSnapshotMaxAgeMs = 29'999;
inline constexpr size_t kBootRecentBlocks = 10;
inline constexpr size_t kBootWorkstreams = 8;

struct BootWorkstreamEntry {
  std::string key;  // "{kind}::{app key}::{label key}"
  std::string label;
  std::string kind;
  int64_t minutes = 0;
  bool operator==(const BootWorkstreamEntry&) const = default;
};

// Its copies and moves are defined once, in boot_snapshot.cc: each unit that copies or moves
// the cache's snapshot would otherwise compile every member record's.
struct DesktopBootSnapshot {
  DesktopBootSnapshot();
  DesktopBootSnapshot(const DesktopBootSnapshot& other);
  DesktopBootSnapshot(DesktopBootSnapshot&& other) noexcept;
  DesktopBootSnapshot& operator=(const DesktopBootSnapshot& other);
  DesktopBootSnapshot& operator=(DesktopBootSnapshot&& other) noexcept;
  ~DesktopBootSnapshot();

  AgentStatus shell;
  HomeSummary home;
  std::vector<ActivityBlock> recent_activity;
  std::vector<BootWorkstreamEntry> local_workstreams;
  int64_t updated_at_ms = 0;
};

// Today's workstreams, most minutes first (ties in key order), at most eight; the label and kind
// are those of each group's latest block.
std::vector<BootWorkstreamEntry> boot_workstreams(const std::vector<ActivityBlock>& today);

// Builds on `db`, whose lock the caller holds, from probes already taken.
Result<DesktopBootSnapshot> build_boot_snapshot(const AppHandle& app, Connection& db,
                                                const AgentProbeFacts& facts,
                                                const Clock& clock = system_clock());

// The compact JSON object: shell, home, recentActivity, localWorkstreams, updatedAtMs.
Result<std::string> serialize_boot_snapshot(const DesktopBootSnapshot& snapshot);

// Writes row 1 of desktop_boot_snapshot on `db` (the writer, whose lock the caller holds).
Status write_boot_snapshot(Connection& db, const DesktopBootSnapshot& snapshot);

// A copy from the cache while it is at most 29,999 ms old and not dirty; else a snapshot built,
// written and cached anew. A failed build or write leaves the cache as it was.
Result<DesktopBootSnapshot> boot_snapshot_cached(const AppHandle& app,
                                                 const Clock& clock = system_clock());

// Rebuilds only a cached snapshot that is marked dirty; never builds the first one.
Status refresh_dirty_boot_snapshot(const AppHandle& app, const Clock& clock = system_clock());

// Builds, writes and caches a snapshot whatever the cache holds (the start of the runtime).
Status store_new_boot_snapshot(const AppHandle& app, const Clock& clock = system_clock());

// Makes the store's refresh_boot_snapshot and rebuild_boot_snapshot reach the two above.
void install_boot_snapshot_rebuilder_for_views(const AppHandle& app);

// The set-up's part of this unit in the runtime of `app`: the start-up snapshot's cache.
void install_boot_snapshot_part(const AppHandle& app);

}  // namespace vesperly
