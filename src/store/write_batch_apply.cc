// The operations of one write-queue batch, applied in the writer's open transaction.
#include "store/write_batch_apply.h"

#include <fmt/format.h>

#include <cstddef>
#include <optional>
#include <utility>

#include "base/overloaded.h"
#include "metadata/block_metadata.h"

namespace vesperly {
namespace {

// The one place a block's typed metadata becomes the text it is stored as.
void encode_row_metadata(BlockRow& row, std::optional<BlockMetadata>& metadata) {
  if (!metadata) return;
  row.metadata_json = encode_block_metadata(*metadata);
  metadata.reset();
}

// Runs one of the savepoint statements, prepared once on the connection.
Status savepoint_step(Connection& db, std::string_view sql) {
  auto stmt = db.prepare_cached(sql);
  if (!stmt.ok()) return Error{stmt.error()};
  ResetOnExit reset(*stmt);
  return (*stmt)->run();
}

// Applies one operation of several statements all-or-nothing: a failure rolls back what it had
// done, so a block row never outlives a failed delete of its open segment.
// SQLite undoes a failed statement whole and leaves the transaction's earlier statements as they
// were, so an operation that runs one statement that can fail it is all-or-nothing already; a
// savepoint around it would only copy every page it touches into the statement journal. The
// evidence upsert of a flush does not count: its failure is logged and the block kept either way.
template <typename Apply>
Status in_savepoint(Connection& db, Apply&& apply) {
  if (auto s = savepoint_step(db, "SAVEPOINT write_op"); !s.ok()) {
    return Error{fmt::format("savepoint: {}", s.error())};
  }
  Status result = apply();
  if (result.ok()) {
    auto released = savepoint_step(db, "RELEASE write_op");
    if (released.ok()) return Ok();
    result = Error{fmt::format("release savepoint: {}", released.error())};
  }
  (void)savepoint_step(db, "ROLLBACK TO write_op");
  (void)savepoint_step(db, "RELEASE write_op");
  return result;
}

// The index of the SaveSegment to apply: the largest sequence, the first of equal ones.
std::optional<size_t> chosen_segment_save(const std::deque<WriteOp>& batch) {
  std::optional<size_t> chosen;
  uint64_t best = 0;
  for (size_t i = 0; i < batch.size(); ++i) {
    if (const auto* save = std::get_if<SaveSegment>(&batch[i])) {
      if (!chosen || save->sequence > best) {
        chosen = i;
        best = save->sequence;
      }
    }
  }
  return chosen;
}

}  // namespace

AppliedBatch apply_write_batch(Connection& db, const AppHandle& app, BlockIconLookup& icons,
                               std::deque<WriteOp>& batch, std::deque<WriteOp>& carried,
                               const std::function<void(const std::string& line)>& log) {
  const std::optional<size_t> chosen = chosen_segment_save(batch);
  uint64_t written = 0;
  uint64_t errors = 0;
  size_t ext_written = 0;
  bool ext_capped = false;
  std::vector<FlushedBlock> flushed;
  std::vector<Sender<std::monostate>> replies;

  auto count = [&](const Status& status, std::string_view what) {
    if (status.ok()) {
      ++written;
      return true;
    }
    log(fmt::format("[write-queue] {} error: {}", what, status.error()));
    ++errors;
    return false;
  };

  for (size_t i = 0; i < batch.size(); ++i) {
    std::visit(
        Overloaded{
            [&](SaveSegment& op) {
              if (chosen != i) return;
              count(save_segment(db, op.segment), "save_segment");
            },
            [&](StampSegmentSeen& op) {
              count(stamp_segment_seen(db, op), "stamp_segment_seen");
            },
            [&](FlushBlock& op) {
              encode_row_metadata(op.block, op.metadata);
              FlushedBlock block;
              auto flush = [&] {
                return flush_block(db, app, icons, op.block, op.clear_open_segment,
                                   op.ended_by, &block,
                                   op.evidence ? &*op.evidence : nullptr);
              };
              // Only a flush that also clears the open segment runs several statements.
              Status status = op.clear_open_segment ? in_savepoint(db, flush) : flush();
              if (count(status, "flush_block")) flushed.push_back(std::move(block));
            },
            [&](InsertGap& op) {
              count(insert_gap(db, op.gap), "insert_gap");
            },
            [&](IngestExtBlock& op) {
              // The cap bounds one transaction, not the data: what does not fit is carried
              // into the next cycle.
              size_t next = 0;
              if (!ext_capped) {
                for (; next < op.blocks.size() && ext_written < kExtBlocksPerCycle; ++next) {
                  ExtensionBlockRow& block = op.blocks[next];
                  encode_row_metadata(block.block, block.metadata);
                  if (count(ingest_ext_block(db, block), "ingest_ext_block")) {
                    ++ext_written;
                  }
                }
                if (next < op.blocks.size()) ext_capped = true;
              }
              if (next < op.blocks.size()) carry_ext_blocks_from(op, next, carried);
            },
            [&](SetSetting& op) {
              count(set_setting(db, setting_key_text(op.key), op.value), "set_setting");
            },
            [&](Flush& op) {
              // A marker behind carried blocks waits for them, so its caller still sees
              // everything it queued before committed.
              if (ext_capped) {
                carry_marker(op, carried);
              } else {
                replies.push_back(std::move(op.reply));
              }
            },
        },
        batch[i]);
  }
  return AppliedBatch{written, errors, std::move(flushed), std::move(replies)};
}

}  // namespace vesperly
