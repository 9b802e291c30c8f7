// The open activity segment: the one stretch of work the capture tick currently sees, its JSON
// form (the stored checkpoint), the process-wide slot that holds it, the start of a segment from
// the tick's primary snapshot, the checkpoint save through the write queue, and the checkpoint
// command's body.
// Thread-safety: OpenSegment is a plain value (copies are deep). Every reader and writer of the
// open segment goes through open_segment_slot(app). Lock order: open_segment_slot, then the native
// input locks, the icon map's read lock and the write queue's sender; a database connection may
// be held before the slot is taken, never taken while the slot is held.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "base/guarded.h"
#include "base/result.h"
#include "capture/core/capture_snapshot.h"
#include "platform/app_handle.h"

namespace vesperly {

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
  std::optional<nlohmann::json> metadata;

  bool operator==(const OpenSegment&) const = default;
};

inline OpenSegment clone_open_segment(const OpenSegment& segment) { return segment; }

// The compact JSON object with the nineteen members in declaration order ("signature",
// "sourceType", ..., "metadata"), absent values as null.
std::string serialize_open_segment(const OpenSegment& segment);

// The process's open segment; empty when none is open. Created on first use, never destroyed.
// Poisoned when a holder unwinds; each user reports that with its own step text.
using OpenSegmentSlot = Guarded<std::optional<OpenSegment>>;
OpenSegmentSlot& open_segment_slot(const AppHandle& app);

inline constexpr std::string_view kCheckpointLockStep = "checkpoint segment lock";

// The workflow class a segment is given: "workflow_management" for a meeting source, else the
// application's class, else "workflow_management" for a title with meeting words, else the
// domain's class; none when nothing places it.
std::optional<std::string> derive_segment_class(std::string_view source_type,
                                                const std::optional<std::string>& app_name,
                                                const std::optional<std::string>& title,
                                                const std::optional<std::string>& domain);

// A new segment from the tick's primary snapshot: started, last seen and last checkpointed at the
// snapshot's time, with no switches and no checkpoints yet.
OpenSegment open_segment_from_snapshot(const CaptureSnapshot& snapshot, std::string signature);

// Takes the next capture revision, queues the segment's checkpoint and announces
// `segment_updated`. The caller holds open_segment_slot(app). Never fails; without a running writer
// the save is dropped, the revision still advances and the event is still published.
void enqueue_save_segment(const AppHandle& app, const OpenSegment& segment);

// The checkpoint command: false when no segment is open; else stamps the checkpoint time from
// `clock`, counts the checkpoint, saves the segment and answers true. A poisoned slot gives
// "checkpoint segment lock: {}".
Result<bool> checkpoint_active_segment(const AppHandle& app, const Clock& clock = system_clock());

}  // namespace vesperly
