// The rows the write path carries as values: the open segment's checkpoint, which holds the
// segment's metadata typed (encoded once, when the checkpoint is written), a block the browser
// extension recorded, and (from block_row.h) the finished block and the device gap.
// Thread-safety: plain values; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "metadata/block_metadata.h"
#include "store/block_row.h"

namespace vesperly {

// The open segment: the one stretch of work the capture tick currently sees, and row 1 of
// open_activity_segment when checkpointed.
struct OpenSegment {
  std::string signature;
  std::string source_type;
  std::optional<std::string> app_name;
  std::optional<std::string> domain;
  // The latest raw title; the signature is built from a normalised one.
  std::optional<std::string> title;
  std::optional<std::string> icon_url;
  std::string capture_level;
  bool is_private = false;
  int32_t screen_index = 0;
  std::optional<std::string> screen_name;
  bool is_frontmost = false;
  // A workflow class text decided once, when the segment starts.
  std::optional<std::string> target_category;
  int64_t started_at_ms = 0;
  int64_t last_seen_at_ms = 0;
  int64_t last_checkpoint_at_ms = 0;
  int64_t idle_seconds = 0;
  int64_t switch_count = 0;
  int64_t checkpoint_count = 0;
  // Absent is not the same as an empty object.
  std::optional<BlockMetadata> metadata;
  // Metadata a stored segment held that is JSON but no object (as an older build could leave):
  // no part is read from it, and it is stored back as this compact text until a snapshot's
  // metadata replaces it. Never set together with `metadata`.
  std::optional<std::string> foreign_metadata;
  // Not stored: set on a segment taken over from a process that ended without closing it. Its
  // span is known only up to the last stamp that process stored, so it is never folded into the
  // next window as a passing glance.
  bool resumed_after_restart = false;

  bool operator==(const OpenSegment&) const = default;
};

// The text metadata_json stores for the segment: its metadata encoded, else its foreign text
// (a null value as NULL), else nothing (NULL).
inline std::optional<std::string> open_segment_metadata_text(const OpenSegment& segment) {
  if (segment.metadata) return encode_block_metadata(*segment.metadata);
  if (segment.foreign_metadata == "null") return std::nullopt;
  return segment.foreign_metadata;
}

// A block the browser extension recorded, as the drain hands it to the writer. Its columns are
// the row's (its sample count is stored as 1, with no meeting overlay and no ended_by); the writer
// encodes `metadata`, when given, into the row's metadata_json (bound as it is otherwise). Its
// workflow class is read from its columns and `page_address`, an empty source type counting as
// "browser".
struct ExtensionBlockRow {
  BlockRow block;
  std::optional<std::string> page_address;
  std::optional<BlockMetadata> metadata;

  bool operator==(const ExtensionBlockRow&) const = default;
};

}  // namespace vesperly
