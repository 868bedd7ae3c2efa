#include "base/crc32c.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace selk::base {
namespace {

std::vector<uint8_t> filled(size_t n, uint8_t start, int step) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(start + int(i) * step);
  return v;
}

// Published check values (RFC 3720 appendix B.4 and the common "123456789" check).
TEST(Crc32c, KnownValues) {
  EXPECT_EQ(crc32c(std::string_view("")), 0u);
  EXPECT_EQ(crc32c(std::string_view("123456789")), 0xe3069283u);
  EXPECT_EQ(crc32c(filled(32, 0, 0)), 0x8a9136aau);
  EXPECT_EQ(crc32c(filled(32, 0xff, 0)), 0x62a8ab43u);
  EXPECT_EQ(crc32c(filled(32, 0, 1)), 0x46dd794eu);
  EXPECT_EQ(crc32c(filled(32, 31, -1)), 0x113fdb5cu);
}

TEST(Crc32c, ExtendEqualsWhole) {
  std::vector<uint8_t> data = filled(1000, 7, 13);
  uint32_t whole = crc32c(data);
  for (size_t cut : {0u, 1u, 7u, 8u, 9u, 500u, 999u, 1000u}) {
    std::span<const uint8_t> s(data);
    EXPECT_EQ(crc32c_extend(crc32c(s.first(cut)), s.subspan(cut)), whole) << cut;
  }
}

TEST(Crc32c, MaskRoundTripsAndDiffers) {
  for (uint32_t c : {0u, 1u, 0xe3069283u, 0xffffffffu, 0x80000000u}) {
    EXPECT_EQ(crc32c_unmask(crc32c_mask(c)), c);
  }
  EXPECT_EQ(crc32c_mask(0), kCrc32cMaskDelta);
  // Rotation right by 15: bit 15 moves to bit 0.
  EXPECT_EQ(crc32c_mask(0x8000u), 1u + kCrc32cMaskDelta);
}

}  // namespace
}  // namespace selk::base
