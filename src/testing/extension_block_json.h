// An extension block row as the JSON object tests assert on: its sixteen stored columns by their
// member names, with its metadata as the text the writer would store. Thread-safety: pure
// functions.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "metadata/block_metadata.h"
#include "store/write_rows.h"

namespace vesperly::test {

inline nlohmann::json extension_block_json(const ExtensionBlockRow& row) {
  auto optional = [](const std::optional<std::string>& text) {
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
  };
  const BlockRow& b = row.block;
  return {{"appName", optional(b.app_name)},
          {"captureLevel", b.capture_level},
          {"createdAtMs", b.created_at_ms},
          {"domain", optional(b.domain)},
          {"durationMinutes", b.duration_minutes},
          {"endedAtMs", b.ended_at_ms},
          {"iconUrl", optional(b.icon_url)},
          {"idleSeconds", b.idle_seconds},
          {"localBlockId", b.local_block_id},
          {"localClassification", optional(b.local_classification)},
          {"metadataJson",
           optional(row.metadata ? encode_block_metadata(*row.metadata) : b.metadata_json)},
          {"sourceType", b.source_type},
          {"startedAtMs", b.started_at_ms},
          {"switchCount", b.switch_count},
          {"targetCategory", optional(b.target_category)},
          {"title", optional(b.title)}};
}

}  // namespace vesperly::test
