// The AVX2 form of text_hash, in a file of its own: only this file is compiled for AVX2 (see
// base/CMakeLists.txt), so nothing else can come to need it. Compiled without it, it is the
// plain form again.
#include <string_view>

#include "base/text_hash.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace vesperly {

TextHash text_hash_avx2(std::string_view text, uint64_t key) {
  const XXH128_hash_t h = XXH3_128bits_withSeed(text.data(), text.size(), key);
  return {h.low64, h.high64};
}

}  // namespace vesperly
