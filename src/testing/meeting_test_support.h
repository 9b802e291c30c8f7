// Test support for meeting detection: small snapshots of named windows.
// Thread-safety: plain values; any thread.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "capture/core/capture_snapshot.h"
#include "testing/metadata_json.h"

namespace vesperly::test {

inline CaptureSnapshot window_snapshot(std::optional<std::string> app,
                                       std::optional<std::string> title,
                                       std::optional<nlohmann::json> metadata = std::nullopt) {
  CaptureSnapshot snapshot;
  snapshot.source_type = "app";
  snapshot.app_name = std::move(app);
  snapshot.title = std::move(title);
  snapshot.capture_level = "domain_and_title";
  // A snapshot's metadata is always an object; a value of another kind stands for none.
  if (metadata && metadata->is_object()) snapshot.metadata = metadata_of(*metadata);
  return snapshot;
}

}  // namespace vesperly::test
