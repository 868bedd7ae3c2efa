#include "base/crypto/siphash.h"

#include <gtest/gtest.h>

#include <vector>

namespace selk::base {
namespace {

SipHashKey reference_key() {
  SipHashKey key{};
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i);
  return key;
}

std::vector<std::uint8_t> counting(size_t n) {
  std::vector<std::uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}

// The published SipHash-2-4 vectors: key 00..0f, message 00..(n-1). They pin the round function,
// the key and length handling and the final block; the round counts are the only other parameter.
TEST(SipHashTest, ReferenceVectorsOfSipHash24) {
  struct Case {
    size_t length;
    std::uint64_t hash;
  } cases[] = {
      {0, 0x726fdb47dd0e0e31ULL},  {1, 0x74f839c593dc67fdULL}, {2, 0x0d6c8009d9a94f5aULL},
      {3, 0x85676696d7fb7e2dULL},  {7, 0xab0200f58b01d137ULL}, {8, 0x93f5f5799a932462ULL},
      {15, 0xa129ca6149be45e5ULL},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> message = counting(c.length);
    EXPECT_EQ(siphash24(reference_key(), message), c.hash) << c.length;
  }
}

TEST(SipHashTest, RoundCountsChangeTheHash) {
  std::vector<std::uint8_t> message = counting(15);
  EXPECT_NE(siphash13(reference_key(), message), siphash24(reference_key(), message));
  EXPECT_NE(siphash(1, 3, SipHashKey{}, message), siphash(1, 3, reference_key(), message));
}

}  // namespace
}  // namespace selk::base
