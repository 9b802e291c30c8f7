// Typed block metadata as the JSON tree tests assert on, and back: the value its one codec
// writes, and the metadata a test's tree stands for (decoded from its compact text).
// Thread-safety: pure functions.
#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "base/json_text.h"
#include "metadata/block_metadata.h"

namespace vesperly::test {

inline nlohmann::json metadata_json(const BlockMetadata& metadata) {
  return nlohmann::json::parse(encode_block_metadata(metadata));
}

inline std::optional<nlohmann::json> metadata_json(const std::optional<BlockMetadata>& metadata) {
  if (!metadata) return std::nullopt;
  return metadata_json(*metadata);
}

// Anything but an object is empty metadata, as the resolver takes it.
inline BlockMetadata metadata_of(const nlohmann::json& value) {
  if (!value.is_object()) return {};
  return decode_block_metadata(json_text(value)).value();
}

}  // namespace vesperly::test
