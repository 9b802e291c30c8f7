#include "base/text_hash.h"

// Inlined, so the hash needs no library of its own at link time.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace vesperly {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Compiled apart for AVX2 (text_hash_avx2.cc); called only where the processor has it.
TextHash text_hash_avx2(std::string_view text, uint64_t key);

namespace {
bool has_avx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
}  // namespace
#endif

TextHash text_hash(std::string_view text, uint64_t key) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  if (has_avx2()) return text_hash_avx2(text, key);
#endif
  const XXH128_hash_t h = XXH3_128bits_withSeed(text.data(), text.size(), key);
  return {h.low64, h.high64};
}

}  // namespace vesperly
