// What reprocessing makes of one stored block: its workflow class and meeting overlay computed
// again from its columns and metadata, and the smoothing of a day's isolated class changes.
// Library-internal: historical_reprocessing.cc's day reads the blocks and writes the changes.
// Thread-safety: pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesperly {

// The columns of one stored block that its class and overlay are computed from.
struct ReprocessStoredBlock {
  std::string id;
  std::string source_type;
  std::optional<std::string> app_name;
  std::optional<std::string> domain;
  std::optional<std::string> title;
  bool is_private = false;
  std::optional<std::string> metadata_json;
  std::optional<std::string> workflow_class;
  std::optional<std::string> meeting_overlay_json;
};

// What one block becomes: its class and overlay, and which of them differ from the stored ones.
struct ReprocessChange {
  std::string id;
  std::string new_class;
  std::optional<std::string> new_overlay;
  bool class_changed = false;
  bool overlay_changed = false;
};

// The block's new class and overlay; metadata that is no JSON object, or not valid UTF-8, counts
// as none.
ReprocessChange plan_reprocess_change(ReprocessStoredBlock block);

// Gives a lone class between two equal neighbours theirs; the count of blocks it changed.
int64_t smooth_isolated_changes(std::vector<ReprocessChange>& changes);

// The overlay a meeting block is given: {"active":true,"confidence":0.8,"provider":...}, the
// provider being the application name as stored, "unknown" without one.
std::string reprocess_overlay_text(const std::optional<std::string>& app_name);

}  // namespace vesperly
