// The boot snapshot built from the store, and its record's copies and moves; its workstreams are
// boot_workstreams.cc's, its stored text boot_snapshot_text.cc's, the cached copy and its rebuilds
// boot_snapshot_cached.cc's.
#include "views/boot_snapshot.h"

#include <vector>

#include "activity/block_queries.h"
#include "activity/local_workstreams.h"

namespace vesperly {

DesktopBootSnapshot::DesktopBootSnapshot() = default;
DesktopBootSnapshot::DesktopBootSnapshot(const DesktopBootSnapshot& other) = default;
DesktopBootSnapshot::DesktopBootSnapshot(DesktopBootSnapshot&& other) noexcept = default;
DesktopBootSnapshot& DesktopBootSnapshot::operator=(const DesktopBootSnapshot& other) = default;
DesktopBootSnapshot& DesktopBootSnapshot::operator=(DesktopBootSnapshot&& other) noexcept =
    default;
DesktopBootSnapshot::~DesktopBootSnapshot() = default;

Result<DesktopBootSnapshot> build_boot_snapshot(const AppHandle& app, Connection& db,
                                                const AgentProbeFacts& facts, const Clock& clock) {
  DesktopBootSnapshot snapshot;
  VSP_ASSIGN_OR_RETURN(snapshot.shell, build_agent_status(app, db, facts));
  VSP_ASSIGN_OR_RETURN(std::vector<ActivityBlock> today, today_blocks(app, db, clock));
  VSP_ASSIGN_OR_RETURN(snapshot.recent_activity, recent_activity(app, db, kBootRecentBlocks));
  snapshot.home = build_home_summary(today, workstream_label);
  snapshot.local_workstreams = boot_workstreams(today);
  snapshot.updated_at_ms = clock.now_ms();
  return snapshot;
}

}  // namespace vesperly
