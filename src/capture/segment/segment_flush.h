// Closing the open segment into an activity block: the block row the write queue stores, the
// hand-over to the write queue, the slot step shared by every closer, and the flush command's
// body. Building and queueing a block
// never touches the database; only flush_open_segment and the command then take the writer
// connection, after releasing the slot, to refresh the start-up snapshot.
// Thread-safety: any thread. Lock order: open_segment_slot, then the native input locks, the
// icon map's read lock and the write queue's sender; the writer connection only after the slot.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "capture/segment/open_segment.h"
#include "platform/app_handle.h"
#include "platform/desktop_sources.h"
#include "store/write_op.h"
#include "store/write_rows.h"

namespace vesperly {

// The block's end: the last-seen time when it is later than the start, else 30 s after the start.
int64_t block_ended_at_ms(int64_t started_at_ms, int64_t last_seen_at_ms);
// Whole minutes from start to last seen, remainder dropped, at least 1.
uint64_t block_duration_minutes(int64_t started_at_ms, int64_t last_seen_at_ms);

// A passing notification or sign-in prompt, judged by its lower-cased title.
bool is_notification_title(std::string_view title);

// The block of `segment` closed for `reason`, built the way every closer builds it (metadata,
// title, interruption, classes, meeting overlay), as the write that stores it and clears the
// stored segment: the row, its metadata as a record for the writer to encode, and the
// destination of its evidence edge read from that record. The identifier, the creation time and
// the icon are the caller's. With `input_counters` the input counted since the segment's last
// summary is added to the block's metadata (the baseline of `app`'s runtime moves on); without,
// the metadata's totals are taken as they stand. The segment itself is not changed.
FlushBlock build_block_flush(const AppHandle& app, const OpenSegment& segment,
                             const EndedBy& reason, std::string local_block_id,
                             int64_t created_at_ms, std::optional<std::string> icon_url,
                             InputCounterSource* input_counters = nullptr,
                             const Clock& clock = system_clock());

// Builds the block (an "app" segment takes its icon from the in-memory icon map, others keep
// their own), takes the next capture revision and queues the block with the order to clear the
// stored segment. Reads the segment only: the caller holds open_segment_slot (or took the
// segment out of it) and empties or replaces the slot itself. Without a running writer the block
// is dropped and the call still succeeds. `input_counters` as for build_block_flush: a
// caller that has just summarised the segment's input may leave it out.
Status enqueue_segment_flush(const AppHandle& app, const OpenSegment& segment, const EndedBy& reason,
                             const Clock& clock = system_clock(),
                             InputCounterSource* input_counters = nullptr);

// The slot step of every closer: under open_segment_slot, hands the open segment to `flush` and
// empties the slot once that succeeded, then marks the start-up snapshot dirty. A failed flush
// leaves the segment in the slot, so the next closer or tick still has it. Answers whether a
// segment was open; "flush segment lock: {}" for a poisoned slot.
using SegmentFlusher = std::function<Status(const OpenSegment& segment)>;
Result<bool> flush_segment_in_slot(const AppHandle& app, const SegmentFlusher& flush);

// The program's own stop flush: the slot step alone, with the system clock and the input
// counters the set-up installed (desktop_sources), whatever an environment puts in their place
// (the stop refreshes the start-up snapshot itself).
Status flush_open_segment_for_stop(const AppHandle& app, const EndedBy& reason);

// Closes the open segment for `reason` (when one is open), then refreshes the start-up snapshot
// on the writer connection, also when none was open. The clock, the input counters and the
// refresh are those of the capture environment registered on `app`.
Status flush_open_segment(const AppHandle& app, const EndedBy& reason);

// The flush command: false when no segment was open (nothing is refreshed then), true once its
// block was queued and the start-up snapshot refreshed.
Result<bool> flush_active_segment(const AppHandle& app, const EndedBy& reason);

}  // namespace vesperly
