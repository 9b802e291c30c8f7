// CaptureSnapshot: one sampled window (or a placeholder) of one capture pass, the unit the tick
// works on and returns, its metadata typed, with its two JSON forms (edges: the live-snapshot
// event and the developer console); and the reduction of a pass's snapshots to
// visible-context summaries for the live view and for block metadata.
// Thread-safety: plain values that own all their texts and records; copies are deep.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"
#include "capture/core/meeting_records.h"
#include "context/context_resolution.h"
#include "metadata/block_metadata.h"
#include "metadata/resolved_context.h"
#include "metadata/visible_context.h"

namespace vesperly {

struct CaptureSnapshot {
  int64_t timestamp_ms = 0;
  std::string source_type;  // "app", "browser" or "system"
  std::optional<std::string> app_name;
  std::optional<std::string> domain;
  std::optional<std::string> title;
  std::optional<std::string> icon_url;
  std::string capture_level;
  int64_t idle_seconds = 0;
  bool is_private = false;
  bool excluded = false;
  std::optional<BlockMetadata> metadata;
  // A live snapshot's stored segment metadata that is JSON but no object (see OpenSegment),
  // shown as its text; never set together with `metadata`.
  std::optional<std::string> foreign_metadata;
  std::optional<std::string> surface_kind;
  std::optional<ResolvedContext> resolved_context;
  std::optional<ResolutionMeta> resolution_meta;
  // A resolved window's nested metadata records, not yet in `metadata`: a pass resolves every
  // window, but only the primary one's metadata leaves the tick, so only it gets them written
  // (write_resolution_records). Never part of either JSON form.
  std::optional<ResolutionRecords> resolution_records;
  std::optional<std::vector<VisibleContextSummary>> visible_contexts;
  bool is_frontmost_window = false;
  int32_t screen_index = 0;
  std::optional<std::string> screen_name;
  std::optional<MeetingOverlayInfo> meeting_overlay;

  // Defined in capture_snapshot_record.cc: the record is copied and moved in most of the capture
  // side's units, and each would otherwise compile its own copies of the nested records' members.
  CaptureSnapshot();
  CaptureSnapshot(const CaptureSnapshot&);
  CaptureSnapshot(CaptureSnapshot&&) noexcept;
  CaptureSnapshot& operator=(const CaptureSnapshot&);
  CaptureSnapshot& operator=(CaptureSnapshot&&) noexcept;
  ~CaptureSnapshot();
};

// Appends the compact text form to `out`: null for no snapshot, else the nineteen members in
// declaration order, absent ones as null.
void serialize_capture_snapshot(std::string& out, const std::optional<CaptureSnapshot>& snapshot);
std::string serialize_capture_snapshot(const std::optional<CaptureSnapshot>& snapshot);

// Appends the same members as the text of a JSON value (members in ascending name order, records
// in their value forms with 64-bit widened confidences): the snapshot of the live-snapshot event.
// A metadata text already in the compact form goes in as it stands; another is written again.
void write_capture_snapshot_value(std::string& out, const CaptureSnapshot& snapshot);

// Writes the snapshot's pending resolution records into its metadata, which is then what the
// resolver would have written there; nothing when none are pending.
void write_resolution_records(CaptureSnapshot& snapshot);

// Whether the metadata tells of more than one window on screen ("multiWindowActive", or a
// "visibleWindowCount" above 1), when windows of one application must be told apart.
bool shows_several_windows(const BlockMetadata& metadata);

// One summary per snapshot, same order.
std::vector<VisibleContextSummary> to_visible_windows(
    const std::vector<CaptureSnapshot>& snapshots);

// The JSON array stored under the metadata member "visibleContexts".
Result<nlohmann::json> serialize_visible_window(const std::vector<VisibleContextSummary>& windows);

}  // namespace vesperly
