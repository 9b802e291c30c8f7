#include "base/stable_hash.h"

#include <fmt/format.h>

namespace vesperly {
namespace {

constexpr uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }

  void compress(uint64_t word) {
    v3 ^= word;
    round();  // one compression round: the "1" of SipHash-1-3
    v0 ^= word;
  }
};

uint64_t load_le(const unsigned char* bytes, size_t count) {
  uint64_t word = 0;
  for (size_t i = 0; i < count; ++i) word |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  return word;
}

}  // namespace

uint64_t siphash13(std::string_view message, uint64_t k0, uint64_t k1) {
  SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
             k1 ^ 0x7465646279746573ULL};
  const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
  const size_t size = message.size();
  size_t at = 0;
  for (; at + 8 <= size; at += 8) s.compress(load_le(bytes + at, 8));
  // The last word holds the remaining bytes and the length's low byte in its top byte.
  s.compress(load_le(bytes + at, size - at) | (static_cast<uint64_t>(size & 0xff) << 56));
  s.v2 ^= 0xff;
  for (int i = 0; i < 3; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::string stable_hash_hex(std::string_view text) {
  std::string message(text);
  message += static_cast<char>(0xFF);
  return fmt::format("{:x}", siphash13(message, 0, 0));
}

}  // namespace vesperly
