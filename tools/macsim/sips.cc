// sips: the conversion the product makes, `sips -s format png --resampleHeightWidthMax N IMAGE
// --out OUTPUT`. The image must exist and start with the signature of an icns, PNG or TIFF file;
// the output is a real PNG (a square of one colour drawn from the input's bytes, at most 16
// pixels and at most N), so a caller can decode what it reads back. Formats in README.md.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "tools.h"

namespace vesperly::macsim {
namespace {

uint32_t crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xFFFFFFFFu;
}

void put_u32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

void put_chunk(std::string& png, const char* type, const std::string& data) {
  put_u32(png, static_cast<uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  png += body;
  put_u32(png, crc32(body));
}

// A zlib stream of stored (uncompressed) deflate blocks.
std::string zlib_stored(const std::string& raw) {
  std::string out = "\x78\x01";
  size_t at = 0;
  do {
    size_t n = std::min<size_t>(raw.size() - at, 65535);
    bool last = at + n == raw.size();
    out += static_cast<char>(last ? 1 : 0);
    out += static_cast<char>(n & 0xFF);
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(~n & 0xFF);
    out += static_cast<char>((~n >> 8) & 0xFF);
    out.append(raw, at, n);
    at += n;
  } while (at < raw.size());
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  put_u32(out, (b << 16) | a);
  return out;
}

std::string solid_png(uint32_t side, uint32_t rgb) {
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string header;
  put_u32(header, side);
  put_u32(header, side);
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
  put_chunk(png, "IHDR", header);
  std::string rows;
  for (uint32_t y = 0; y < side; ++y) {
    rows += '\0';  // filter type None
    for (uint32_t x = 0; x < side; ++x) {
      rows += static_cast<char>((rgb >> 16) & 0xFF);
      rows += static_cast<char>((rgb >> 8) & 0xFF);
      rows += static_cast<char>(rgb & 0xFF);
    }
  }
  put_chunk(png, "IDAT", zlib_stored(rows));
  put_chunk(png, "IEND", "");
  return png;
}

std::optional<std::string> read_image(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  if (!in) return std::nullopt;
  std::string bytes = buffer.str();
  for (std::string_view magic : {std::string_view("icns"), std::string_view("\x89PNG", 4),
                                 std::string_view("II*\0", 4), std::string_view("MM\0*", 4)}) {
    if (bytes.compare(0, magic.size(), magic) == 0) return bytes;
  }
  return std::nullopt;
}

int usage() {
  std::fputs("usage: sips -s format png [--resampleHeightWidthMax N] image --out output\n", stderr);
  return 1;
}

}  // namespace

int run_sips(const Invocation& call) {
  std::optional<std::string> format, out;
  uint32_t max_side = 0;
  std::vector<std::string> images;
  const auto& a = call.args;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == "-s" || a[i] == "--setProperty") {
      if (i + 2 >= a.size()) return usage();
      if (a[i + 1] != "format") return usage();
      format = a[i + 2];
      i += 2;
    } else if (a[i] == "-Z" || a[i] == "--resampleHeightWidthMax") {
      if (i + 1 >= a.size()) return usage();
      try {
        max_side = static_cast<uint32_t>(std::stoul(a[i + 1]));
      } catch (...) {
        return usage();
      }
      ++i;
    } else if (a[i] == "-o" || a[i] == "--out") {
      if (i + 1 >= a.size()) return usage();
      out = a[i + 1];
      ++i;
    } else if (!a[i].empty() && a[i][0] == '-') {
      return usage();
    } else {
      images.push_back(a[i]);
    }
  }
  if (format != "png" || !out || images.size() != 1) return usage();
  auto bytes = read_image(images[0]);
  if (!bytes) {
    std::fprintf(stderr,
                 "Warning: %s not a valid file - skipping\nError 4: no file was specified\n",
                 images[0].c_str());
    return 13;
  }
  uint32_t rgb = crc32(*bytes) & 0xFFFFFF;
  uint32_t side = max_side == 0 ? 16 : std::min<uint32_t>(16, max_side);
  std::ofstream file(*out, std::ios::binary | std::ios::trunc);
  file << solid_png(side, rgb);
  file.close();
  if (!file) {
    std::fprintf(stderr, "Error: Cannot write to %s\n", out->c_str());
    return 13;
  }
  std::printf("%s\n  %s\n", images[0].c_str(), out->c_str());
  return 0;
}

}  // namespace vesperly::macsim
