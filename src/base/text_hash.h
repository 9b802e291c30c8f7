// A keyed 128-bit hash of a text's bytes (XXH3), for telling texts already seen apart from new
// ones without keeping them: with a key of its own, no text can be made to pass for another.
// On x86-64 processors with AVX2 the hash runs in that form, twice the width of the SSE2 form the
// build targets otherwise; both give the same hash.
// Thread-safety: pure functions; any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace vesperly {

struct TextHash {
  uint64_t low = 0;
  uint64_t high = 0;

  bool operator==(const TextHash&) const = default;
};

TextHash text_hash(std::string_view text, uint64_t key);

}  // namespace vesperly
