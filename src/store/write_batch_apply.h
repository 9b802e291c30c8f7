// One write-queue batch applied inside the writer's open transaction: each operation
// all-or-nothing, the open segment's checkpoint of largest sequence alone, extension blocks up to
// the cycle's cap with the rest carried over; the writer thread (write_queue_writer.cc) begins,
// commits, retries and answers around it. Library-internal.
// Thread-safety: the write-queue thread only, on the connection it holds (db_write_lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "base/channel.h"
#include "platform/app_handle.h"
#include "store/block_icon_lookup.h"
#include "store/block_statements.h"
#include "store/sqlite.h"
#include "store/write_op.h"

namespace vesperly {

// What applying a batch left for the commit: the operations written and failed, the blocks to
// announce once committed and the markers to answer.
struct AppliedBatch {
  uint64_t written = 0;
  uint64_t errors = 0;
  std::vector<FlushedBlock> flushed;
  std::vector<Sender<std::monostate>> replies;
};

// Applies `batch` in its order, looking up blocks' icons in `icons` and logging each failed
// operation with `log`. Extension blocks past
// the cap, and the markers after them, are appended to `carried` for the next cycle; what stays in
// `batch` is what this transaction wrote or tried.
AppliedBatch apply_write_batch(Connection& db, const AppHandle& app, BlockIconLookup& icons,
                               std::deque<WriteOp>& batch, std::deque<WriteOp>& carried,
                               const std::function<void(const std::string& line)>& log);

// Moves the blocks of `op` from `next` on into a new operation at the end of `carried`, sharing
// its in-flight token (write_batch_carry.cc); `op` keeps the blocks before `next`.
void carry_ext_blocks_from(IngestExtBlock& op, size_t next, std::deque<WriteOp>& carried);

// Moves the marker `op` to the end of `carried`, to be answered behind the blocks carried before it.
void carry_marker(Flush& op, std::deque<WriteOp>& carried);

// What a committed batch tells the program (write_batch_events.cc): one WriteCommitted when it
// wrote anything, then a BlockFlushed for each block it stored, in their order; the blocks' ids
// are moved out.
void publish_committed_batch(const AppHandle& app, AppliedBatch& batch, uint64_t duration_ms);

}  // namespace vesperly
