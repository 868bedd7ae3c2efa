#include <gtest/gtest.h>

#include <cstdlib>

#include "base/env.h"

namespace selk::base {
namespace {

TEST(EnvPosixTest, ValidTextIsReadAndAnythingElseIsMissing) {
  ASSERT_EQ(setenv("SELK_ENV_TEST_VALUE", "/opt/sel\xC3\xA9", 1), 0);
  ASSERT_EQ(setenv("SELK_ENV_TEST_EMPTY", "", 1), 0);
  ASSERT_EQ(setenv("SELK_ENV_TEST_BAD", "/opt/\xFF", 1), 0);
  EXPECT_EQ(env_var("SELK_ENV_TEST_VALUE"), std::optional<std::string>("/opt/sel\xC3\xA9"));
  EXPECT_EQ(env_var("SELK_ENV_TEST_EMPTY"), std::optional<std::string>(""));
  EXPECT_EQ(env_var("SELK_ENV_TEST_BAD"), std::nullopt);
  EXPECT_EQ(env_var("SELK_ENV_TEST_SURELY_ABSENT"), std::nullopt);
}

}  // namespace
}  // namespace selk::base
