// A short hash of a text that stays the same across runs, builds and machines, for keys that are
// stored: SipHash-1-3 under the all-zero key over the text's bytes and one 0xFF terminator byte.
// Changing any part of that changes every stored key. Thread-safety: pure; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vesperly {

// SipHash-1-3 of `message` under the 128-bit key (k0, k1).
uint64_t siphash13(std::string_view message, uint64_t k0, uint64_t k1);

// The hash as 1 to 16 lowercase hex digits without leading zeros ("abc" -> "ef09e0f4895a251d").
std::string stable_hash_hex(std::string_view text);

}  // namespace vesperly
