// Re-resolution of a stored segment when it is closed into a block: the raw snapshot the capture
// stored in its metadata (or one rebuilt from the segment's own fields and flat metadata keys),
// corrected with the segment's fields, resolved again into the metadata. It never asks the
// desktop anything: the window it describes is no longer in front, so the rebuilt snapshot never
// carries accessibility texts of whatever application is frontmost now.
// Thread-safety: runs on the caller's thread, takes no lock; both arguments belong to the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "metadata/block_metadata.h"
#include "metadata/resolved_context.h"

namespace vesperly {

// The members of the open segment that re-resolution reads.
struct SegmentForResolution {
  std::optional<std::string> app_name;
  std::string source_type;
  std::string capture_level;  // read leniently
  std::optional<std::string> domain;
  std::optional<std::string> title;
  int64_t last_seen_at_ms = 0;
  bool is_private = false;
  bool is_frontmost = false;
};

// `metadata` receives every member a resolution writes, its records included. Never fails.
ResolvedContext resolve_from_metadata(const SegmentForResolution& segment, BlockMetadata& metadata);

}  // namespace vesperly
