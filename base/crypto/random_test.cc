#include "base/crypto/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "base/testing/failing_random.h"

namespace selk::base {
namespace {

TEST(RandomTest, DrawsDiffer) {
  auto a = random_bytes<32>();
  auto b = random_bytes<32>();
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(*a, *b);
}

// A source that fails is the caller's error to report; the program goes on.
TEST(RandomTest, AFailingSourceIsAnError) {
  testing::FailingRandomSource failing("no entropy");
  std::vector<std::uint8_t> buffer(16, 0);
  base::Status filled = fill_random(buffer);
  ASSERT_FALSE(filled.ok());
  EXPECT_EQ(filled.error().message(), "the system random source failed: no entropy");
  EXPECT_FALSE(random_bytes<4>().ok());
  EXPECT_FALSE(random_u16().ok());
}

TEST(RandomTest, FillsLargeBuffersCompletely) {
  // Larger than one getrandom call gives; a stretch left unfilled would stay zero.
  std::vector<std::uint8_t> buffer(40u << 20, 0);
  ASSERT_TRUE(fill_random(buffer).ok());
  const size_t kStretch = 4096;
  for (size_t at = 0; at + kStretch <= buffer.size(); at += kStretch) {
    ASSERT_TRUE(
        std::any_of(buffer.begin() + at, buffer.begin() + at + kStretch, [](auto b) { return b != 0; }))
        << "at " << at;
  }
  EXPECT_TRUE(fill_random({}).ok());  // nothing to fill is fine
}

}  // namespace
}  // namespace selk::base
