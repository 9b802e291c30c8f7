// The live projection of the current local day (active, focus and meeting minutes, switches,
// longest block, minutes per category), rebuilt from the day's rows with shared time counted once
// or moved forward one committed block at a time; kept on the app handle with the ids counted
// since the last rebuild, so a block seen by both a rebuild and its flush event counts once.
// Thread-safety: any thread; db_write_lock first, the projection's lock second, never reversed.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/app_handle.h"
#include "base/clock.h"
#include "base/guarded.h"
#include "base/result.h"
#include "store/sqlite.h"

namespace vesperly {

inline constexpr std::string_view kProjectionUpdatedEvent = "vesperly:projection-updated";

struct TodayProjection {
  double today_active_minutes = 0.0;
  double today_focus_minutes = 0.0;
  double today_meeting_minutes = 0.0;
  uint32_t today_context_switches = 0;
  double today_longest_block_minutes = 0.0;
  std::string today_longest_block_app;
  std::map<std::string, double> today_workflow_mix;
  std::vector<std::pair<std::string, double>> today_top_workspaces;  // at most 10, largest first
  uint32_t today_blocks_count = 0;
  uint64_t last_updated_revision = 0;  // folds since the last rebuild
  uint16_t projection_version = 0;     // 0 before the first rebuild, then 1
  std::string today;                   // "%Y-%m-%d", empty before the first rebuild
  // Not written: the application of the block counted last, for switches across folds.
  std::string last_app_name;

  bool operator==(const TodayProjection&) const = default;
};

// One stored block as the projection reads it.
struct ProjectionBlock {
  std::string app_name;  // NULL reads as ""
  double duration_minutes = 0.0;
  std::string source_type;
  std::optional<std::string> target_category;
  std::optional<std::string> workflow_class;
  std::optional<std::string> meeting_overlay_json;
};

// PROJECTION_STATE: the projection and the ids of the blocks counted since its last rebuild.
struct ProjectionCell {
  TodayProjection projection;
  std::unordered_set<std::string> counted_block_ids;
};

// Managed on the app handle (app.managed<ProjectionState>()).
struct ProjectionState {
  GuardedRw<ProjectionCell> cell{LockRank::kTodayProjection};
};

std::shared_ptr<ProjectionState> projection_state(const AppHandle& app);

// The local date of the clock's now, "%Y-%m-%d".
std::string current_local_day_key(const Clock& clock = system_clock());

// The day's projection from the blocks on `db` (whose lock the caller holds), with the ids it
// counted. Errors: "prepare failed: {}" with the engine's message.
Result<ProjectionCell> compute_projection_from_db(Connection& db,
                                                  const Clock& clock = system_clock());

// Takes db_write_lock and replaces the projection with compute_projection_from_db; failures are
// logged ("[projection] rebuild_from_db: ...") and leave the projection as it was.
void rebuild_from_db(const AppHandle& app, const Clock& clock = system_clock());

// Adds one block's whole duration to `projection`, whose lock the caller holds.
void fold_flushed_block(const ProjectionBlock& block, TodayProjection& projection);

enum class FoldOutcome { kFolded, kAlreadyCounted };

// Folds the block unless its id was counted since the last rebuild (then nothing changes).
FoldOutcome fold_block_once(const std::string& block_id, const ProjectionBlock& block,
                            ProjectionCell& cell);

// Replaces todayTopWorkspaces with the ten largest entries of todayWorkflowMix.
void compute_top_workspaces(TodayProjection& projection);

// A copy under the read lock; the empty projection when the lock is poisoned.
TodayProjection projection_snapshot(const AppHandle& app);

// Sends the current projection to every window as "vesperly:projection-updated".
void emit_projection_updated(const AppHandle& app);

// The compact JSON object of the projection (12 members in order; non-finite numbers as null).
std::string serialize_today_projection(const TodayProjection& projection);

// The reply value of get_projection_state: the current projection's JSON text.
std::string get_projection_state(const AppHandle& app);

// The block's columns from `stmt` starting at column `first`: app_name, duration_minutes,
// source_type, target_category, workflow_class, meeting_overlay_json. The error names the column.
Result<ProjectionBlock> read_projection_block(const Statement& stmt, int first);

}  // namespace vesperly
