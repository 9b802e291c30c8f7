// WriteOp: one message of the write queue. Each variant owns its rows as typed values and, for
// Flush, the reply end that the writer answers once the batch holding it was committed or given
// up.
// Thread-safety: plain values, moved between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/channel.h"
#include "metadata/block_metadata.h"
#include "store/setting_keys.h"
#include "store/write_rows.h"

namespace vesperly {

// A checkpoint of the open segment. Of several in one batch only the one with the largest
// sequence is applied, the first of equal ones.
struct SaveSegment {
  OpenSegment segment;
  uint64_t sequence = 0;
};

// The latest tick that saw the open segment, stored between checkpoints so that a process that
// is killed loses at most a tick of it. Applies only to the stored segment it names, and never
// moves its last-seen time back.
struct StampSegmentSeen {
  std::string signature;
  int64_t started_at_ms = 0;
  int64_t last_seen_at_ms = 0;
};

// Where a block's evidence edge leads, as a producer holding the block's metadata value derived
// it; `key` is empty when no rule yields one.
struct EvidenceDestination {
  std::optional<std::string> key;

  bool operator==(const EvidenceDestination&) const = default;
};

// A finished block, stored with `ended_by`; with `clear_open_segment` the stored open segment
// goes in the same operation. Without `evidence` the writer reads the destination from the
// block's metadata text. A block capture closed carries its metadata as the record `metadata`,
// which the writer encodes into the row's metadata_json (left empty then).
struct FlushBlock {
  BlockRow block;
  EndedBy ended_by;
  bool clear_open_segment = false;
  std::optional<EvidenceDestination> evidence;
  std::optional<BlockMetadata> metadata;
};

// A span without capture.
struct InsertGap {
  DeviceGap gap;
};

// Extension blocks written per transaction; the rest go into the next one.
inline constexpr size_t kExtBlocksPerCycle = 200;

// Browser-extension blocks.
struct IngestExtBlock {
  std::vector<ExtensionBlockRow> blocks;
  // Shared by the operation and every part of it the writer carries into a later cycle; the last
  // copy goes when all its blocks were applied, failed or dropped, so whoever queued them can
  // count what is still in flight by what this token holds.
  std::shared_ptr<const void> in_flight;
};

// One row of local_settings, inserted or overwritten.
struct SetSetting {
  SettingKey key;
  std::string value;
};

// A marker; the writer sends one empty message on `reply`, or drops it unanswered when it gives
// the batch up.
struct Flush {
  Sender<std::monostate> reply;
};

using WriteOp = std::variant<SaveSegment, StampSegmentSeen, FlushBlock, InsertGap, IngestExtBlock,
                             SetSetting, Flush>;

}  // namespace vesperly
