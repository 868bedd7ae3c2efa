#include "base/result.h"

#include <gtest/gtest.h>

#include <memory>

namespace selk::base {
namespace {

Result<int> parse_digit(char c) {
  if (c < '0' || c > '9') return Error("not a digit");
  return c - '0';
}

Result<int> sum_digits(const char* s) {
  int total = 0;
  for (; *s; ++s) {
    SELK_ASSIGN_OR_RETURN(int d, parse_digit(*s));
    total += d;
  }
  return total;
}

Status check_all(const char* s) {
  SELK_TRY(sum_digits(s));
  return ok_status();
}

TEST(ResultTest, ValueAndErrorPropagate) {
  EXPECT_EQ(sum_digits("123").value(), 6);
  auto bad = sum_digits("12x");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "not a digit");
  EXPECT_TRUE(check_all("9").ok());
  EXPECT_EQ(check_all("a").error().message(), "not a digit");
}

TEST(ResultTest, CodeAndPrefixKeepTheCode) {
  Error e("expired", "the ticket has expired");
  Error p = e.prefixed("unlock: ");
  EXPECT_EQ(p.code(), "expired");
  EXPECT_EQ(p.message(), "unlock: the ticket has expired");
}

TEST(ResultTest, MoveOnlyValues) {
  Result<std::unique_ptr<int>> r = std::make_unique<int>(5);
  ASSERT_TRUE(r.ok());
  std::unique_ptr<int> p = std::move(r).value();
  EXPECT_EQ(*p, 5);
}

}  // namespace
}  // namespace selk::base
