// The constant data the asset generator writes: each interface file's key and Brotli-compressed
// bytes, the SHA-256 source of every script, and each HTML page's own inline hashes. Plain
// aggregates, so the generated file needs nothing else.
// Thread-safety: constant data.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesperly {

struct EmbeddedAssetEntry {
  const char* key;
  const uint8_t* compressed;
  size_t compressed_size;
  size_t size;
};

struct EmbeddedPageHashes {
  const char* page;
  const char* const* hashes;
  size_t count;
};

struct EmbeddedAssetData {
  const EmbeddedAssetEntry* assets;
  size_t asset_count;
  const char* const* script_hashes;
  size_t script_hash_count;
  const EmbeddedPageHashes* pages;
  size_t page_count;
};

}  // namespace vesperly
