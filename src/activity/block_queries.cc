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

// Where the live block goes among rows in start order: after every row starting no later than
// it (no earlier, newest first), which is where a stable sort of the appended list puts it.
enum class StartOrder { kOldestFirst, kNewestFirst };

bool live_goes_before(const ActivityBlock& row, const ActivityBlock& live, StartOrder order) {
  return order == StartOrder::kOldestFirst ? row.started_at_ms > live.started_at_ms
                                           : row.started_at_ms < live.started_at_ms;
}

// Hands `out` the readable rows `walk` steps to that are not excluded, in the statement's start
// order, with `live` (when given) in its place among them, until `most` are handed on (a
// negative `most` hands on all). Each block goes on as its row is read, so a reply can be
// written row by row. `walk` hands each row's block with its metadata view, which `out` is
// given beside it (the live block's view is its own text).
template <typename Walk, typename Out>
void emit_walked(Walk walk, const ExclusionLists& lists, std::optional<ActivityBlock> live,
                 StartOrder order, int64_t most, Out out) {
  if (most == 0) return;
  int64_t handed = 0;
  bool going = true;
  auto hand = [&](ActivityBlock&& block, std::optional<MetadataTextView> metadata) {
    ++handed;
    going = out(std::move(block), metadata) && (most < 0 || handed < most);
    return going;
  };
  auto hand_live = [&]() {
    ActivityBlock placed = std::move(*live);
    live.reset();
    std::optional<MetadataTextView> metadata;
    if (placed.metadata_json) metadata = MetadataTextView{*placed.metadata_json};
    return hand(std::move(placed), metadata);
  };
  walk([&](ActivityBlock&& block, std::optional<MetadataTextView> metadata) {
    if (is_block_excluded(block, lists)) return true;
    if (live && live_goes_before(block, *live, order) && !hand_live()) return false;
    return hand(std::move(block), metadata);
  });
  if (going && live) hand_live();
}

// The connection's checked texts for a reading of about `rows` rows, or none for a reading of
// more than they keep: its first texts would give way to its last before a reading met them
// again, so keeping them would only cost it the hashing and the keeping.
CheckedTexts* checked_for(Connection& db, size_t rows) {
  return rows > CheckedTexts::kMostKeptTexts ? nullptr : &db.checked_texts();
}

void emit_blocks(Statement& stmt, std::string_view step, CheckedTexts* checked,
                 const ExclusionLists& lists, std::optional<ActivityBlock> live, StartOrder order,
                 int64_t most, MetadataParts parts, const BlockSink& out) {
  // A reading longer than the connection keeps is of weeks of blocks, whose texts hardly ever
  // come again (every block's titles are its own): keeping what it met for rows that might
  // repeat it would only copy each text and hold every record past its block.
  if (checked == nullptr) parts = parts.unshared();
  emit_walked(
      [&](const auto& row) {
        for_each_activity_block(
            stmt, step, [&](ActivityBlock&& block) { return row(std::move(block), std::nullopt); },
            parts, checked);
      },
      lists, std::move(live), order, most,
      [&](ActivityBlock&& block, std::optional<MetadataTextView>) {
        return out(std::move(block));
      });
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

// The two-bound statements (today's window and the ranges) through the statement cache, stepped
// by `emit` once bound.
template <typename Emit>
Status bounded_query_with(Connection& db, std::string_view sql, const QuerySteps& steps,
                          int64_t lower, int64_t upper, Emit emit) {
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
  emit(s);
  return Ok();
}

Status bounded_query(Connection& db, std::string_view sql, const QuerySteps& steps, int64_t lower,
                     int64_t upper, CheckedTexts* checked, const ExclusionLists& lists,
                     std::optional<ActivityBlock> live, MetadataParts parts,
                     const BlockSink& out) {
  return bounded_query_with(db, sql, steps, lower, upper, [&](Statement& s) {
    emit_blocks(s, steps.query_map, checked, lists, std::move(live), StartOrder::kOldestFirst, -1,
                parts, out);
  });
}

Status range_with_live_block(const AppHandle& app, Connection& db, const QuerySteps& steps,
                             int64_t start_ms, int64_t end_ms, MetadataParts parts,
                             const BlockSink& out) {
  VSP_ASSIGN_OR_RETURN(ExclusionLists lists, read_exclusion_lists(db));
  std::optional<ActivityBlock> live = open_segment_live_block(app, lists);
  if (live && !(live->ended_at_ms >= start_ms && live->started_at_ms <= end_ms)) live.reset();
  const size_t rows = bounded_count(db, kRangeCountSql, start_ms, end_ms);
  return bounded_query(db, kRangeSql, steps, start_ms, end_ms, checked_for(db, rows), lists,
                       std::move(live), parts, out);
}

// A listing gathered into a list, sized ahead by `expected` rows (and the live block). Its
// blocks are kept, so their records are read only when asked for; a sink of its own is handed
// each block to use at once, so it is read whole.
constexpr MetadataParts kKeptParts = MetadataParts::all().deferring_records();

template <typename List>
Result<std::vector<ActivityBlock>> gathered(size_t expected, List list) {
  std::vector<ActivityBlock> blocks;
  blocks.reserve(expected + 1);
  VSP_RETURN_IF_ERROR(list([&](ActivityBlock&& block) {
    blocks.push_back(std::move(block));
    return true;
  }));
  return blocks;
}

size_t range_count(const AppHandle& app, int64_t start_ms, int64_t end_ms) {
  auto db = db_read_lock(app);
  return db.ok() ? bounded_count(**db, kRangeCountSql, start_ms, end_ms) : 0;
}

}  // namespace

LocalDayWindow today_window(const Clock& clock) { return local_day_window_at(clock.now_ms()); }

namespace {

Status recent_with(const AppHandle& app, Connection& db, uint64_t n, MetadataParts parts,
                   const BlockSink& out) {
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
  emit_blocks(s, kRecentSteps.query_map, checked_for(db, static_cast<size_t>(limit)), lists,
              open_segment_live_block(app, lists), StartOrder::kNewestFirst,
              static_cast<int64_t>(limit), parts, out);
  return Ok();
}

Status pending_with(Connection& db, int64_t limit, const ExclusionLists& lists,
                    MetadataParts parts, const BlockSink& out) {
  auto stmt = db.prepare_cached(kPendingSql);
  if (!stmt.ok()) return step_error(kPendingSteps.prepare, stmt.error());
  ResetOnExit reset(*stmt);
  // A negative limit reads every pending row, however many.
  const size_t rows = limit < 0 ? SIZE_MAX : static_cast<size_t>(limit);
  emit_blocks(**stmt, kPendingSteps.query_map, checked_for(db, rows), lists, std::nullopt,
              StartOrder::kOldestFirst, limit, parts, out);
  return Ok();
}

Status blocks_with(const AppHandle& app, const RangeArgs& args, MetadataParts parts,
                   const BlockSink& out) {
  drain_extension_blocks(app);
  VSP_ASSIGN_OR_RETURN(DbGuard db, db_read_lock(app));
  VSP_ASSIGN_OR_RETURN(ExclusionLists lists, read_exclusion_lists(*db));
  const size_t rows = bounded_count(*db, kRangeCountSql, args.start_ms, args.end_ms);
  return bounded_query(*db, kRangeSql, kListBlocksSteps, args.start_ms, args.end_ms,
                       checked_for(*db, rows), lists, std::nullopt, parts, out);
}

Status local_blocks_with(const AppHandle& app, const std::optional<RangeArgs>& args,
                         MetadataParts parts, const BlockSink& out, const Clock& clock) {
  drain_extension_blocks(app);
  VSP_ASSIGN_OR_RETURN(DbGuard db, db_read_lock(app));
  if (!args) return today_blocks_into(app, *db, clock, parts, out);
  return range_with_live_block(app, *db, kLocalBlocksSteps, args->start_ms, args->end_ms, parts,
                               out);
}

}  // namespace

Status recent_activity_into(const AppHandle& app, Connection& db, uint64_t n,
                            const BlockSink& out) {
  return recent_with(app, db, n, MetadataParts::all(), out);
}

Result<std::vector<ActivityBlock>> recent_activity(const AppHandle& app, Connection& db,
                                                   uint64_t n) {
  return gathered(static_cast<size_t>(std::min<uint64_t>(n, kMostReservedRows)),
                  [&](const BlockSink& out) { return recent_with(app, db, n, kKeptParts, out); });
}

Status today_blocks_into(const AppHandle& app, Connection& db, const Clock& clock,
                         MetadataParts parts, const BlockSink& out) {
  VSP_ASSIGN_OR_RETURN(ExclusionLists lists, read_exclusion_lists(db));
  const LocalDayWindow day = today_window(clock);
  // The live block is listed whatever its start: a segment begun before midnight is still now.
  // A day's rows are few enough to be kept whatever their number: a day is read again and again.
  return bounded_query(db, kTodaySql, kTodaySteps, day.start_ms, day.end_ms, &db.checked_texts(),
                       lists, open_segment_live_block(app, lists), parts, out);
}

Status today_blocks_viewed(const AppHandle& app, Connection& db, const Clock& clock,
                           const BlockViewSink& out) {
  VSP_ASSIGN_OR_RETURN(ExclusionLists lists, read_exclusion_lists(db));
  const LocalDayWindow day = today_window(clock);
  return bounded_query_with(
      db, kTodaySql, kTodaySteps, day.start_ms, day.end_ms, [&](Statement& s) {
        emit_walked(
            [&](const BlockViewSink& row) {
              for_each_activity_block_viewed(s, kTodaySteps.query_map, row, &db.checked_texts());
            },
            lists, open_segment_live_block(app, lists), StartOrder::kOldestFirst, -1, out);
      });
}

Result<std::vector<ActivityBlock>> today_blocks(const AppHandle& app, Connection& db,
                                                const Clock& clock, MetadataParts parts) {
  const LocalDayWindow day = today_window(clock);
  return gathered(bounded_count(db, kTodayCountSql, day.start_ms, day.end_ms),
                  [&](const BlockSink& out) {
                    return today_blocks_into(app, db, clock, parts.deferring_records(), out);
                  });
}

Status list_pending_blocks_into(Connection& db, int64_t limit, const ExclusionLists& lists,
                                const BlockSink& out) {
  return pending_with(db, limit, lists, MetadataParts::all(), out);
}

Result<std::vector<ActivityBlock>> list_pending_blocks(Connection& db, int64_t limit,
                                                       const ExclusionLists& lists) {
  const size_t expected =
      limit > 0 ? static_cast<size_t>(std::min<int64_t>(limit, kMostReservedRows)) : 0;
  return gathered(expected, [&](const BlockSink& out) {
    return pending_with(db, limit, lists, kKeptParts, out);
  });
}

Status list_local_blocks_range_into(const AppHandle& app, int64_t start_ms, int64_t end_ms,
                                    const BlockSink& out) {
  drain_extension_blocks(app);
  VSP_ASSIGN_OR_RETURN(DbGuard db, db_read_lock(app));
  return range_with_live_block(app, *db, kLocalRangeSteps, start_ms, end_ms, MetadataParts::all(),
                               out);
}

Status list_blocks_into(const AppHandle& app, const RangeArgs& args, const BlockSink& out) {
  return blocks_with(app, args, MetadataParts::all(), out);
}

Result<std::vector<ActivityBlock>> list_blocks(const AppHandle& app, const RangeArgs& args) {
  return gathered(range_count(app, args.start_ms, args.end_ms), [&](const BlockSink& out) {
    return blocks_with(app, args, kKeptParts, out);
  });
}

Status list_local_blocks_into(const AppHandle& app, const std::optional<RangeArgs>& args,
                              const BlockSink& out, const Clock& clock) {
  return local_blocks_with(app, args, MetadataParts::all(), out, clock);
}

Result<std::vector<ActivityBlock>> list_local_blocks(const AppHandle& app,
                                                     const std::optional<RangeArgs>& args,
                                                     const Clock& clock) {
  return gathered(0, [&](const BlockSink& out) {
    return local_blocks_with(app, args, kKeptParts, out, clock);
  });
}

}  // namespace vesperly
