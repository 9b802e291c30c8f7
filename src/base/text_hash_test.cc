#include "base/text_hash.h"

#include <gtest/gtest.h>

#include <string>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace vesperly {
namespace {

// The hash is the one XXH3 defines, whichever form the processor runs: a form that differed
// would make every text the connection kept look new (or, worse, two texts look alike). Lengths
// cross each of XXH3's paths (short, mid-size, the long loop and its stripes' tails).
TEST(TextHash, is_xxh3_of_the_bytes_with_the_key) {
  std::string bytes;
  for (int i = 0; i < 9000; ++i) bytes.push_back(static_cast<char>((i * 131 + 7) % 251));
  for (size_t size : {0, 1, 3, 4, 8, 9, 16, 17, 128, 129, 240, 241, 1023, 1024, 1025, 7400, 9000}) {
    for (uint64_t key : {0ULL, 1ULL, 0x9E3779B97F4A7C15ULL}) {
      SCOPED_TRACE(testing::Message() << "size " << size << ", key " << key);
      const std::string_view text(bytes.data(), size);
      const XXH128_hash_t expected = XXH3_128bits_withSeed(text.data(), text.size(), key);
      EXPECT_EQ(text_hash(text, key), (TextHash{expected.low64, expected.high64}));
    }
  }
  EXPECT_NE(text_hash("a", 1), text_hash("a", 2));
}

}  // namespace
}  // namespace vesperly
