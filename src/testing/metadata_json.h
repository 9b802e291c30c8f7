// Typed block metadata as the JSON tree tests assert on, and back: the value its one codec
// writes, and the metadata a test's tree stands for (decoded from its compact text).
// Compiled once in vesperly_metadata_testing, so the files that include this do not each compile
// the JSON library's parser. Thread-safety: pure functions.
#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "base/json_text.h"
#include "metadata/block_metadata.h"

namespace vesperly::test {

nlohmann::json metadata_json(const BlockMetadata& metadata);
std::optional<nlohmann::json> metadata_json(const std::optional<BlockMetadata>& metadata);

// Anything but an object is empty metadata, as the resolver takes it.
BlockMetadata metadata_of(const nlohmann::json& value);

}  // namespace vesperly::test
