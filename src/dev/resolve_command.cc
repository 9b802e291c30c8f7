// `vesperly-dev resolve SNAPSHOT.json [--source-type T] [--metadata M.json]`: resolves one raw
// snapshot (the "rawContext" form) as a capture sample would be, into the given metadata object
// (else an empty one), and prints the metadata object that resolution writes.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "base/json_text.h"
#include "context/context_resolution.h"
#include "context/raw_app_snapshot.h"
#include "dev/commands.h"
#include "metadata/block_metadata.h"

namespace vesperly::dev {
namespace {

int resolve_usage() {
  std::fprintf(stderr, "usage: vesperly-dev resolve SNAPSHOT.json [--source-type T] [--metadata M.json]\n");
  return 2;
}

std::optional<nlohmann::json> read_json_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "vesperly-dev: resolve: cannot open %s\n", path.c_str());
    return std::nullopt;
  }
  std::stringstream text;
  text << in.rdbuf();
  nlohmann::json value = parse_json_text(text.str());
  if (value.is_discarded()) {
    std::fprintf(stderr, "vesperly-dev: resolve: %s is not JSON\n", path.c_str());
    return std::nullopt;
  }
  return value;
}

}  // namespace

int resolve_command(const Args& args) {
  std::optional<std::string> snapshot_path;
  std::optional<std::string> metadata_path;
  std::string source_type = "window";
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--source-type" && i + 1 < args.size()) {
      source_type = args[++i];
    } else if (args[i] == "--metadata" && i + 1 < args.size()) {
      metadata_path = args[++i];
    } else if (!snapshot_path && !args[i].starts_with("--")) {
      snapshot_path = args[i];
    } else {
      return resolve_usage();
    }
  }
  if (!snapshot_path) return resolve_usage();
  auto snapshot_json = read_json_file(*snapshot_path);
  if (!snapshot_json) return 1;
  auto snapshot = read_raw_app_snapshot(*snapshot_json);
  if (!snapshot.ok()) {
    std::fprintf(stderr, "vesperly-dev: resolve: %s\n", snapshot.error().c_str());
    return 1;
  }
  BlockMetadata metadata;
  if (metadata_path) {
    auto read = read_json_file(*metadata_path);
    if (!read) return 1;
    if (!read->is_object()) {
      std::fprintf(stderr, "vesperly-dev: resolve: %s is not a JSON object\n",
                   metadata_path->c_str());
      return 1;
    }
    metadata = block_metadata_of_value(*read);
  }
  std::optional<std::string> title;
  ResolutionRecords records;
  const ContextResolution resolution =
      resolve_context_flat(std::move(snapshot).value(), source_type, metadata, title, records);
  put_resolution_records(metadata, std::move(records), resolution.context);
  std::cout << encode_block_metadata(metadata) << "\n";
  return 0;
}

}  // namespace vesperly::dev
