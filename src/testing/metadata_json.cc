#include "testing/metadata_json.h"

namespace vesperly::test {

nlohmann::json metadata_json(const BlockMetadata& metadata) {
  return nlohmann::json::parse(encode_block_metadata(metadata));
}

std::optional<nlohmann::json> metadata_json(const std::optional<BlockMetadata>& metadata) {
  if (!metadata) return std::nullopt;
  return metadata_json(*metadata);
}

BlockMetadata metadata_of(const nlohmann::json& value) {
  if (!value.is_object()) return {};
  return decode_block_metadata(json_text(value)).value();
}

}  // namespace vesperly::test
