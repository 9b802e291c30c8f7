#include "shell/embedded_assets.h"

#include <brotli/decode.h>

#include "base/utf8.h"

namespace vesperly {

EmbeddedAssetTable::EmbeddedAssetTable(const EmbeddedAssetData& data) : data_(data) {
  for (size_t i = 0; i < data_.asset_count; ++i) by_key_.emplace(data_.assets[i].key, &data_.assets[i]);
}

std::optional<std::string> EmbeddedAssetTable::get(std::string_view key) const {
  auto it = by_key_.find(key);
  if (it == by_key_.end()) return std::nullopt;
  const EmbeddedAssetEntry& entry = *it->second;
  std::string out(entry.size, '\0');
  size_t decoded = entry.size;
  const BrotliDecoderResult result = BrotliDecoderDecompress(
      entry.compressed_size, entry.compressed, &decoded, reinterpret_cast<uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry.size) return std::nullopt;
  return out;
}

std::vector<std::pair<std::string_view, std::span<const uint8_t>>> EmbeddedAssetTable::iterate()
    const {
  std::vector<std::pair<std::string_view, std::span<const uint8_t>>> out;
  for (size_t i = 0; i < data_.asset_count; ++i) {
    const EmbeddedAssetEntry& e = data_.assets[i];
    out.emplace_back(e.key, std::span<const uint8_t>(e.compressed, e.compressed_size));
  }
  return out;
}

std::vector<std::string> EmbeddedAssetTable::page_hashes(std::string_view page) const {
  std::vector<std::string> out;
  for (size_t i = 0; i < data_.page_count; ++i) {
    if (page == data_.pages[i].page) {
      for (size_t h = 0; h < data_.pages[i].count; ++h) out.emplace_back(data_.pages[i].hashes[h]);
    }
  }
  for (size_t i = 0; i < data_.script_hash_count; ++i) out.emplace_back(data_.script_hashes[i]);
  return out;
}

std::string_view asset_content_type(std::string_view key) {
  struct Type {
    std::string_view suffix, type;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html"},       {".js", "text/javascript"},  {".mjs", "text/javascript"},
      {".css", "text/css"},         {".mp3", "audio/mpeg"},      {".svg", "image/svg+xml"},
      {".png", "image/png"},        {".json", "application/json"}, {".woff2", "font/woff2"},
      {".ico", "image/x-icon"},     {".txt", "text/plain"},
  };
  for (const Type& t : kTypes) {
    if (key.size() >= t.suffix.size() && key.substr(key.size() - t.suffix.size()) == t.suffix) {
      return t.type;
    }
  }
  return "application/octet-stream";
}

std::string decode_percent_escapes(std::string_view text) {
  std::string bytes;
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
      i += 2;
    } else {
      bytes.push_back(text[i]);
    }
  }
  return utf8_sanitize(bytes);
}

std::optional<ServedAsset> lookup_asset(const EmbeddedAssetTable& table,
                                        std::string_view request_path) {
  std::string_view path = request_path;
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string decoded = decode_percent_escapes(path);
  if (decoded.empty()) {
    decoded = "index.html";
  } else if (decoded.front() == '/') {
    decoded.erase(0, 1);
  }
  for (const std::string& key :
       {"/" + decoded, "/" + decoded + ".html", "/" + decoded + "/index.html",
        std::string("/index.html")}) {
    if (auto bytes = table.get(key)) {
      return ServedAsset{key, std::move(*bytes), std::string(asset_content_type(key))};
    }
  }
  return std::nullopt;
}

}  // namespace vesperly
