// What a write-queue batch hands on to the next cycle: the extension blocks past the cycle's cap
// and the markers behind them, apart from the batch's visit so that only this unit builds the
// queue's operations (every kind's moves).
#include "store/write_batch_apply.h"

#include <cstddef>
#include <iterator>
#include <utility>

namespace vesperly {

void carry_ext_blocks_from(IngestExtBlock& op, size_t next, std::deque<WriteOp>& carried) {
  IngestExtBlock rest;
  rest.in_flight = op.in_flight;
  rest.blocks.assign(std::make_move_iterator(op.blocks.begin() + next),
                     std::make_move_iterator(op.blocks.end()));
  // What stays is what this transaction wrote; popped, as a shrinking resize would compile the
  // growing one too.
  while (op.blocks.size() > next) op.blocks.pop_back();
  carried.push_back(std::move(rest));
}

void carry_marker(Flush& op, std::deque<WriteOp>& carried) { carried.push_back(std::move(op)); }

}  // namespace vesperly
