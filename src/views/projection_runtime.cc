#include "views/projection_runtime.h"

#include <cstdio>
#include <optional>
#include <string>

#include "activity/column_values.h"
#include "store/database.h"
#include "views/subscription_loop.h"
#include "views/today_projection.h"

namespace vesperly {
namespace {

constexpr std::string_view kLookupSql =
    "SELECT app_name, duration_minutes, source_type, target_category, workflow_class, "
    "meeting_overlay_json FROM activity_blocks_local WHERE local_block_id = ?1";

Result<ProjectionBlock> lookup_block(Connection& db, const std::string& block_id) {
  VSP_ASSIGN_OR_RETURN(Statement * stmt, db.prepare_cached(kLookupSql));
  ResetOnExit reset(stmt);
  VSP_RETURN_IF_ERROR(stmt->bind_text(1, block_id));
  VSP_ASSIGN_OR_RETURN(bool row, stmt->step());
  if (!row) return Error{"no block with this id"};
  return read_projection_block(*stmt, 0);
}

void rebuild_and_emit(const AppHandle& app, const Clock& clock) {
  rebuild_from_db(app, clock);
  emit_projection_updated(app);
}

}  // namespace

void handle_projection_record(const AppHandle& app, const RuntimeEventRecord& record,
                              const Clock& clock) {
  const auto* flushed = std::get_if<BlockFlushed>(&record.event);
  if (flushed == nullptr) return;
  bool new_day = false;
  // An unavailable database leaves the projection as it is, as a missing block does.
  (void)with_db_writer(app, [&](Connection& db) -> Status {
    auto block = lookup_block(db, flushed->block_id);
    if (!block.ok()) {
      std::fprintf(stderr, "[projection] block %s not found in DB: %s\n",
                   flushed->block_id.c_str(), block.error().c_str());
      return Ok();
    }
    FoldOutcome outcome = FoldOutcome::kFolded;
    {
      auto cell = projection_state(app)->cell.write("projection write");
      if (!cell.ok()) {
        std::fprintf(stderr, "[projection] %s\n", cell.error().c_str());
        return Ok();
      }
      new_day = (*cell)->projection.today != current_local_day_key(clock);
      if (!new_day) outcome = fold_block_once(flushed->block_id, *block, **cell);
    }
    if (new_day) return Ok();
    if (outcome == FoldOutcome::kAlreadyCounted) {
      std::fprintf(stderr, "[projection] block %s already counted, skipped\n",
                   flushed->block_id.c_str());
      return Ok();
    }
    emit_projection_updated(app);
    return Ok();
  });
  // The rebuild reads this block with the rest of the day when it belongs to the new one; it
  // takes the database lock itself, so it runs once that lock is let go.
  if (new_day) rebuild_and_emit(app, clock);
}

void handle_projection_quiet(const AppHandle& app, const Clock& clock) {
  const std::string today = projection_snapshot(app).today;
  const std::string day = current_local_day_key(clock);
  if (today.empty() || today == day) return;
  std::fprintf(stderr, "[projection] day changed to %s, rebuilding\n", day.c_str());
  rebuild_and_emit(app, clock);
}

void run_projection_runtime(const AppHandle& app, Receiver<RuntimeEventRecord> rx,
                            const std::atomic<bool>& stop, const Clock& clock,
                            std::chrono::milliseconds quiet) {
  drain_subscription(
      rx, stop, quiet,
      [&](const RuntimeEventRecord& record) { handle_projection_record(app, record, clock); },
      [&] { handle_projection_quiet(app, clock); });
}

}  // namespace vesperly
