#include "base/stable_hash.h"
#include "testing/case_names.h"

#include <cctype>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace vesperly {
namespace {

struct HashCase {
  std::string text;
  std::string expected;
};

void PrintTo(const HashCase& c, std::ostream* os) { *os << test::case_text(c.text); }

class StableHashHex : public ::testing::TestWithParam<HashCase> {};

// Stored keys depend on these exact values: algorithm, zero key and the 0xFF terminator.
TEST_P(StableHashHex, matches_the_stored_values) {
  EXPECT_EQ(stable_hash_hex(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, StableHashHex,
    ::testing::Values(HashCase{"abc", "ef09e0f4895a251d"},
                      // Only the terminator byte is hashed.
                      HashCase{"", "30406ea523c53def"},
                      // More than one 8-byte word, and a result with leading zero digits dropped.
                      HashCase{"vesperly desktop activity", "2c8a6c21307a5d"},
                      HashCase{"\xc3\x9cn\xc3\xaf"
                               "c\xc3\xb8"
                               "d\xc3\xa9 \xe2\x9c\x93",
                               "640149333ff3ca3c"}));

// The published SipHash-1-3 vectors use the key 00 01 .. 0f and the messages 00 01 .. (n-1).
TEST(SipHash13, matches_the_reference_vectors_under_a_key) {
  constexpr uint64_t k0 = 0x0706050403020100ULL;
  constexpr uint64_t k1 = 0x0f0e0d0c0b0a0908ULL;
  std::string message;
  for (int i = 0; i < 15; ++i) message += static_cast<char>(i);
  EXPECT_EQ(siphash13("", k0, k1), 0xabac0158050fc4dcULL);
  EXPECT_EQ(siphash13(message.substr(0, 1), k0, k1), 0xc9f49bf37d57ca93ULL);
  EXPECT_EQ(siphash13(message.substr(0, 8), k0, k1), 0x369095118d299a8eULL);
  EXPECT_EQ(siphash13(message, k0, k1), 0xd320d86d2a519956ULL);
}

TEST(SipHash13, stable_hash_is_the_zero_key_hash_of_text_and_terminator) {
  EXPECT_EQ(siphash13("abc\xff", 0, 0), 0xef09e0f4895a251dULL);
  EXPECT_NE(stable_hash_hex("abc"), stable_hash_hex("abc\xff"));
}

}  // namespace
}  // namespace vesperly
