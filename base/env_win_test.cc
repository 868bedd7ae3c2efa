#include <windows.h>
#include <gtest/gtest.h>

#include "base/env.h"

namespace selk::base {
namespace {

TEST(EnvWinTest, ValidTextIsReadAndAnythingElseIsMissing) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"SELK_ENV_TEST_VALUE", L"C:\\Program Files \u00e9"));
  ASSERT_TRUE(SetEnvironmentVariableW(L"SELK_ENV_TEST_EMPTY", L""));
  const wchar_t lone_surrogate[] = {L'C', 0xD800, L'x', 0};
  ASSERT_TRUE(SetEnvironmentVariableW(L"SELK_ENV_TEST_BAD", lone_surrogate));
  EXPECT_EQ(env_var("SELK_ENV_TEST_VALUE"), std::optional<std::string>("C:\\Program Files \xC3\xA9"));
  EXPECT_EQ(env_var("SELK_ENV_TEST_EMPTY"), std::optional<std::string>(""));
  EXPECT_EQ(env_var("SELK_ENV_TEST_BAD"), std::nullopt);
  EXPECT_EQ(env_var("SELK_ENV_TEST_SURELY_ABSENT"), std::nullopt);
}

}  // namespace
}  // namespace selk::base
