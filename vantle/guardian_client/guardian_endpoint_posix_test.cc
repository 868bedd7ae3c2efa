#include <gtest/gtest.h>
#include <stdlib.h>

#include "vantle/guardian_client/guardian_client.h"

namespace selk::vantle {
namespace {

TEST(GuardianEndpoint, TheEnvironmentNamesItUnlessBlank) {
  ::setenv("SELK_GUARDIAN_ENDPOINT", "  ", 1);
  EXPECT_EQ(guardian_endpoint(), default_guardian_endpoint());
  EXPECT_FALSE(guardian_endpoint_from_environment());
  ::setenv("SELK_GUARDIAN_ENDPOINT", " /run/x.sock", 1);
  EXPECT_EQ(guardian_endpoint(), " /run/x.sock");
  EXPECT_TRUE(guardian_endpoint_from_environment());
  ::unsetenv("SELK_GUARDIAN_ENDPOINT");
  EXPECT_EQ(guardian_endpoint(), default_guardian_endpoint());
}

}  // namespace
}  // namespace selk::vantle
