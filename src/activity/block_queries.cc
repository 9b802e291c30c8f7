#include "activity/block_queries.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "activity/column_values.h"
#include "activity/live_block.h"
#include "base/orderings.h"
#include "bridge/extension_drain.h"
#include "store/database.h"

namespace vesperly {
namespace {

constexpr std::string_view kTodaySql =
    "SELECT * FROM activity_blocks_local WHERE started_at_ms >= ?1 AND started_at_ms < ?2 "
    "ORDER BY started_at_ms ASC";
constexpr std::string_view kRangeSql =
    "SELECT * FROM activity_blocks_local WHERE started_at_ms >= ?1 AND started_at_ms <= ?2 "
    "ORDER BY started_at_ms ASC";
// How many rows a bounded listing will read, from the index alone, to size its list ahead.
constexpr std::string_view kTodayCountSql =
    "SELECT count(*) FROM activity_blocks_local WHERE started_at_ms >= ?1 AND started_at_ms < ?2";
constexpr std::string_view kRangeCountSql =
    "SELECT count(*) FROM activity_blocks_local WHERE started_at_ms >= ?1 AND started_at_ms <= ?2";
// The most rows a listing sizes its list for ahead; a longer one grows as it goes.
constexpr size_t kMostReservedRows = 65'536;
// Prepared once per connection whatever the count, which is bound.
constexpr std::string_view kRecentSql =
    "SELECT * FROM activity_blocks_local ORDER BY started_at_ms DESC LIMIT ?1";
// No LIMIT: the walk stops once it has kept enough blocks, so excluded rows are read past.
constexpr std::string_view kPendingSql =
    "SELECT * FROM activity_blocks_local WHERE synced_at_ms IS NULL ORDER BY started_at_ms ASC";

// The step names of one query: preparing, and binding and stepping.
struct QuerySteps {
  std::string_view prepare;
  std::string_view query_map;
};

constexpr QuerySteps kTodaySteps{"today_blocks_prepare", "today_blocks_query_map"};
constexpr QuerySteps kRecentSteps{"recent_activity_prepare", "recent_activity_query_map"};
constexpr QuerySteps kPendingSteps{"pending_prepare", "pending_query_map"};
constexpr QuerySteps kLocalRangeSteps{"list_local_blocks_range_prepare",
                                      "list_local_blocks_range_query_map"};
constexpr QuerySteps kListBlocksSteps{"list_blocks_prepare", "list_blocks_query_map"};
constexpr QuerySteps kLocalBlocksSteps{"list_local_blocks_prepare", "list_local_blocks_query_map"};

Error step_error(std::string_view step, const std::string& message) {
  return Error{fmt::format("{}: {}", step, message)};
}

void drop_excluded(std::vector<ActivityBlock>& blocks, const ExclusionLists& lists) {
  std::erase_if(blocks, [&](const ActivityBlock& b) { return is_block_excluded(b, lists); });
}

bool starts_before(const ActivityBlock& a, const ActivityBlock& b) {
  return a.started_at_ms < b.started_at_ms;
}

// The stable ascending order by start. The statements already return that order, so the
// common case is only checked, not re-sorted: every pass of a sort would move each large record.
void sort_ascending(std::vector<ActivityBlock>& blocks) {
  if (std::is_sorted(blocks.begin(), blocks.end(), starts_before)) return;
  stable_sort_ascending(blocks, [](const ActivityBlock& b) { return b.started_at_ms; });
}

// Appends the live block and restores the start order. Into a list already in order it goes
// after every block starting no later than it, which is where a stable sort of the appended
// list puts it.
void add_live_block(std::vector<ActivityBlock>& blocks, ActivityBlock live) {
  if (std::is_sorted(blocks.begin(), blocks.end(), starts_before)) {
    const auto at = std::upper_bound(blocks.begin(), blocks.end(), live, starts_before);
    blocks.insert(at, std::move(live));
    return;
  }
  blocks.push_back(std::move(live));
  sort_ascending(blocks);
}

bool starts_after(const ActivityBlock& a, const ActivityBlock& b) {
  return a.started_at_ms > b.started_at_ms;
}

// The same for a list newest first: the live block goes after every block starting no earlier
// than it, where a stable descending sort of the appended list puts it.
void add_live_block_newest_first(std::vector<ActivityBlock>& blocks, ActivityBlock live) {
  if (std::is_sorted(blocks.begin(), blocks.end(), starts_after)) {
    const auto at = std::upper_bound(blocks.begin(), blocks.end(), live, starts_after);
    blocks.insert(at, std::move(live));
    return;
  }
  blocks.push_back(std::move(live));
  stable_sort_descending(blocks, [](const ActivityBlock& b) { return b.started_at_ms; });
}

// The rows a two-bound statement will read: only a size hint, so any failure is none.
size_t bounded_count(Connection& db, std::string_view count_sql, int64_t lower, int64_t upper) {
  auto stmt = db.prepare_cached(count_sql);
  if (!stmt.ok()) return 0;
  ResetOnExit reset(*stmt);
  Statement& s = **stmt;
  if (!s.bind_int64(1, lower).ok() || !s.bind_int64(2, upper).ok()) return 0;
  auto stepped = s.step();
  if (!stepped.ok() || !*stepped) return 0;
  return static_cast<size_t>(std::clamp<int64_t>(s.column_int64(0), 0, kMostReservedRows));
}

// The two-bound statements (today's window and the ranges) through the statement cache.
// `count_sql` counts the rows `sql` reads.
Result<std::vector<ActivityBlock>> bounded_query(Connection& db, std::string_view sql,
                                                 std::string_view count_sql,
                                                 const QuerySteps& steps, int64_t lower,
                                                 int64_t upper) {
  // One more for the live block.
  const size_t expected = bounded_count(db, count_sql, lower, upper) + 1;

  auto stmt = db.prepare_cached(sql);
  if (!stmt.ok()) return step_error(steps.prepare, stmt.error());
  ResetOnExit reset(*stmt);
  Statement& s = **stmt;
  if (auto bound = s.bind_int64(1, lower); !bound.ok()) {
    return step_error(steps.query_map, bound.error());
  }
  if (auto bound = s.bind_int64(2, upper); !bound.ok()) {
    return step_error(steps.query_map, bound.error());
  }
  return collect_activity_blocks(s, steps.query_map, expected);
}

Result<std::vector<ActivityBlock>> range_with_live_block(const AppHandle& app, Connection& db,
                                                         const QuerySteps& steps, int64_t start_ms,
                                                         int64_t end_ms) {
  VSP_ASSIGN_OR_RETURN(ExclusionLists lists, read_exclusion_lists(db));
  VSP_ASSIGN_OR_RETURN(std::vector<ActivityBlock> blocks,
                       bounded_query(db, kRangeSql, kRangeCountSql, steps, start_ms, end_ms));
  drop_excluded(blocks, lists);
  if (auto live = open_segment_live_block(app, lists)) {
    if (live->ended_at_ms >= start_ms && live->started_at_ms <= end_ms) {
      add_live_block(blocks, std::move(*live));
    }
  }
  return blocks;
}

}  // namespace

LocalDayWindow today_window(const Clock& clock) { return local_day_window_at(clock.now_ms()); }

Result<std::vector<ActivityBlock>> recent_activity(const AppHandle& app, Connection& db,
                                                   uint64_t n) {
  VSP_ASSIGN_OR_RETURN(ExclusionLists lists, read_exclusion_lists(db));
  // The engine reads LIMIT as a signed 64-bit number; a larger count means "all" either way.
  const uint64_t limit = std::min<uint64_t>(n, std::numeric_limits<int64_t>::max());
  auto stmt = db.prepare_cached(kRecentSql);
  if (!stmt.ok()) return step_error(kRecentSteps.prepare, stmt.error());
  ResetOnExit reset(*stmt);
  Statement& s = **stmt;
  if (auto bound = s.bind_int64(1, static_cast<int64_t>(limit)); !bound.ok()) {
    return step_error(kRecentSteps.query_map, bound.error());
  }
  std::vector<ActivityBlock> blocks = collect_activity_blocks(
      s, kRecentSteps.query_map,
      static_cast<size_t>(std::min<uint64_t>(limit, kMostReservedRows)) + 1);
  drop_excluded(blocks, lists);
  if (auto live = open_segment_live_block(app, lists)) {
    add_live_block_newest_first(blocks, std::move(*live));
  }
  cut_to(blocks, static_cast<size_t>(std::min<uint64_t>(limit, blocks.size())));
  return blocks;
}

Result<std::vector<ActivityBlock>> today_blocks(const AppHandle& app, Connection& db,
                                                const Clock& clock) {
  VSP_ASSIGN_OR_RETURN(ExclusionLists lists, read_exclusion_lists(db));
  const LocalDayWindow day = today_window(clock);
  VSP_ASSIGN_OR_RETURN(
      std::vector<ActivityBlock> blocks,
      bounded_query(db, kTodaySql, kTodayCountSql, kTodaySteps, day.start_ms, day.end_ms));
  drop_excluded(blocks, lists);
  // The live block is listed whatever its start: a segment begun before midnight is still now.
  if (auto live = open_segment_live_block(app, lists)) {
    add_live_block(blocks, std::move(*live));
  } else {
    sort_ascending(blocks);
  }
  return blocks;
}

Result<std::vector<ActivityBlock>> list_pending_blocks(Connection& db, int64_t limit,
                                                       const ExclusionLists& lists) {
  auto stmt = db.prepare_cached(kPendingSql);
  if (!stmt.ok()) return step_error(kPendingSteps.prepare, stmt.error());
  ResetOnExit reset(*stmt);
  const size_t expected =
      limit > 0 ? static_cast<size_t>(std::min<int64_t>(limit, kMostReservedRows)) : 0;
  return collect_kept_activity_blocks(
      **stmt, kPendingSteps.query_map,
      [&](const ActivityBlock& block) { return !is_block_excluded(block, lists); }, limit,
      expected);
}

Result<std::vector<ActivityBlock>> list_local_blocks_range(const AppHandle& app, int64_t start_ms,
                                                           int64_t end_ms) {
  drain_extension_blocks(app);
  VSP_ASSIGN_OR_RETURN(DbGuard db, db_read_lock(app));
  return range_with_live_block(app, *db, kLocalRangeSteps, start_ms, end_ms);
}

Result<std::vector<ActivityBlock>> list_blocks(const AppHandle& app, const RangeArgs& args) {
  drain_extension_blocks(app);
  VSP_ASSIGN_OR_RETURN(DbGuard db, db_read_lock(app));
  VSP_ASSIGN_OR_RETURN(ExclusionLists lists, read_exclusion_lists(*db));
  VSP_ASSIGN_OR_RETURN(
      std::vector<ActivityBlock> blocks,
      bounded_query(*db, kRangeSql, kRangeCountSql, kListBlocksSteps, args.start_ms, args.end_ms));
  drop_excluded(blocks, lists);
  return blocks;
}

Result<std::vector<ActivityBlock>> list_local_blocks(const AppHandle& app,
                                                     const std::optional<RangeArgs>& args,
                                                     const Clock& clock) {
  drain_extension_blocks(app);
  VSP_ASSIGN_OR_RETURN(DbGuard db, db_read_lock(app));
  if (!args) return today_blocks(app, *db, clock);
  return range_with_live_block(app, *db, kLocalBlocksSteps, args->start_ms, args->end_ms);
}

}  // namespace vesperly
