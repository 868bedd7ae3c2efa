#include "base/crypto/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace selk::base {
namespace {

TEST(RandomTest, DrawsDiffer) {
  auto a = random_bytes<32>();
  auto b = random_bytes<32>();
  EXPECT_NE(a, b);
}

TEST(RandomTest, FillsLargeBuffersCompletely) {
  // Larger than one getrandom call gives; a stretch left unfilled would stay zero.
  std::vector<std::uint8_t> buffer(40u << 20, 0);
  fill_random(buffer);
  const size_t kStretch = 4096;
  for (size_t at = 0; at + kStretch <= buffer.size(); at += kStretch) {
    ASSERT_TRUE(std::any_of(buffer.begin() + at, buffer.begin() + at + kStretch, [](auto b) { return b != 0; }))
        << "at " << at;
  }
  fill_random({});  // nothing to fill is fine
}

}  // namespace
}  // namespace selk::base
