// The interface files compiled into the program, Brotli-compressed at build time, with the
// SHA-256 hash of every script for the pages' security policy; and how a request under the
// program's own scheme maps to one of them (a path without a file of its own gets the index
// page, so the interface's routes always load).
// Thread-safety: immutable after construction; get() from any thread at once.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "shell/embedded_asset_data.h"

namespace vesperly {

class EmbeddedAssetTable {
 public:
  explicit EmbeddedAssetTable(const EmbeddedAssetData& data);

  // The decompressed bytes (a new buffer each call), nothing for an unknown key or a stored
  // value that does not decompress to its recorded size.
  std::optional<std::string> get(std::string_view key) const;
  // (key, compressed bytes) in stored order.
  std::vector<std::pair<std::string_view, std::span<const uint8_t>>> iterate() const;
  // The page's own hashes followed by every script hash.
  std::vector<std::string> page_hashes(std::string_view page) const;
  size_t size() const { return data_.asset_count; }

 private:
  const EmbeddedAssetData& data_;
  std::unordered_map<std::string_view, const EmbeddedAssetEntry*> by_key_;
};

// "text/html", "text/javascript", "text/css", "audio/mpeg", "image/svg+xml", ... by extension.
std::string_view asset_content_type(std::string_view key);

struct ServedAsset {
  std::string key;
  std::string bytes;
  std::string content_type;
};

// The lookup order: the path (one trailing "/" dropped, percent escapes decoded, "" as
// "index.html"), then with ".html", then with "/index.html", then "/index.html".
std::optional<ServedAsset> lookup_asset(const EmbeddedAssetTable& table,
                                        std::string_view request_path);

std::string decode_percent_escapes(std::string_view text);

}  // namespace vesperly
