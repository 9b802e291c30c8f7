// The reads that hand stored activity blocks to the interface and the other subsystems: the
// newest blocks, today's, the ones not yet uploaded and those of a time range. Every listing
// hides excluded applications and domains; the views of "now" append the open segment as a
// live block. Ranges are inclusive at both ends; "today" is the local calendar day.
// Thread-safety: any thread. The functions taking a Connection run on the guard the caller
// holds; the ones taking an AppHandle take db_read_lock for the whole read (never the writer)
// and drain the extension's buffered blocks before they take it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "activity/activity_block.h"
#include "base/clock.h"
#include "base/local_day.h"
#include "base/result.h"
#include "capture/core/exclusions.h"
#include "platform/app_handle.h"
#include "store/sqlite.h"

namespace vesperly {

struct RangeArgs {
  int64_t start_ms = 0;
  int64_t end_ms = 0;
};

// Where a listing hands each of its blocks, in the listing's order, as its row is read (so a
// reply can be written row by row rather than from a list built first); answers whether to go
// on. A listing that fails hands on nothing, but a step failing midway ends it with the blocks
// handed on so far, as the lists below end. A sink gets each block read whole, to use at once;
// the lists keep theirs with the records deferred (MetadataParts::deferring_records()).
using BlockSink = std::function<bool(ActivityBlock&&)>;

// The n newest blocks with the live block among them, newest first, at most n.
Result<std::vector<ActivityBlock>> recent_activity(const AppHandle& app, Connection& db,
                                                   uint64_t n);
Status recent_activity_into(const AppHandle& app, Connection& db, uint64_t n,
                            const BlockSink& out);

// The blocks starting within today's local day (by `clock`), oldest first, then the live block
// whatever its start; the stored blocks with only the metadata `parts` a view asks for.
Result<std::vector<ActivityBlock>> today_blocks(const AppHandle& app, Connection& db,
                                                const Clock& clock = system_clock(),
                                                MetadataParts parts = MetadataParts::all());
Status today_blocks_into(const AppHandle& app, Connection& db, const Clock& clock,
                         MetadataParts parts, const BlockSink& out);

// The same blocks, each handed on with a view of its metadata text rather than the text itself
// (see BlockViewSink), for views that read a few of its members.
Status today_blocks_viewed(const AppHandle& app, Connection& db, const Clock& clock,
                           const BlockViewSink& out);

// The oldest blocks not yet uploaded that are not excluded, oldest first, at most `limit` (a
// negative limit means all). Excluded rows are read past, so they never hold back the rest.
Result<std::vector<ActivityBlock>> list_pending_blocks(Connection& db, int64_t limit,
                                                       const ExclusionLists& lists);
Status list_pending_blocks_into(Connection& db, int64_t limit, const ExclusionLists& lists,
                                const BlockSink& out);

// Blocks starting within [start, end], oldest first, with the live block when it overlaps, each
// handed on as its row is read: a month of blocks is hundreds of megabytes held as a list, and
// its reader (the browser bridge) writes each block into its reply and keeps none.
Status list_local_blocks_range_into(const AppHandle& app, int64_t start_ms, int64_t end_ms,
                                    const BlockSink& out);

// The list_activity_blocks command: blocks starting within the range, no live block.
Result<std::vector<ActivityBlock>> list_blocks(const AppHandle& app, const RangeArgs& args);
Status list_blocks_into(const AppHandle& app, const RangeArgs& args, const BlockSink& out);

// The list_local_activity_blocks command: the range as list_local_blocks_range_into, or today's
// blocks without one.
Result<std::vector<ActivityBlock>> list_local_blocks(const AppHandle& app,
                                                     const std::optional<RangeArgs>& args,
                                                     const Clock& clock = system_clock());
Status list_local_blocks_into(const AppHandle& app, const std::optional<RangeArgs>& args,
                              const BlockSink& out, const Clock& clock = system_clock());

// Today's window as the listings use it: local midnight to the next local midnight.
LocalDayWindow today_window(const Clock& clock = system_clock());

}  // namespace vesperly
