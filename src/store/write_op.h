// WriteOp: one message of the write queue. Each variant owns its payload texts (JSON that the
// writer parses, never the sender) and, for Flush, the reply end that the writer answers once the
// batch holding it was committed or given up. Thread-safety: plain values, moved between threads.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "base/channel.h"

namespace vesperly {

// A checkpoint of the open segment (its OpenSegment JSON). Of several in one batch only the one
// with the largest sequence is applied, the first of equal ones.
struct SaveSegment {
  std::string segment;
  uint64_t sequence = 0;
};

// A finished block (its BlockFlushPayload JSON); the flush reason is stored as `ended_by`, and
// with `clear_open_segment` the stored open segment goes in the same operation.
struct FlushBlock {
  std::string block;
  std::string flush_reason;
  bool clear_open_segment = false;
};

// A span without capture (its DeviceGap JSON).
struct InsertGap {
  std::string gap;
};

// Browser-extension blocks, one JSON object text each.
struct IngestExtBlock {
  std::vector<std::string> blocks;
};

// One row of local_settings, inserted or overwritten.
struct SetSetting {
  std::string key;
  std::string value;
};

// A marker; the writer sends one empty message on `reply`, or drops it unanswered when it gives
// the batch up.
struct Flush {
  Sender<std::monostate> reply;
};

using WriteOp = std::variant<SaveSegment, FlushBlock, InsertGap, IngestExtBlock, SetSetting, Flush>;

}  // namespace vesperly
