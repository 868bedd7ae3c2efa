#include "guardian/windows/service_control.h"

#include <gtest/gtest.h>

namespace selk::guardian {
namespace {

// The test prefix has no guardian service: the service manager answers, and says so.
TEST(ServiceControl, AMissingServiceIsNoErrorAndHasNoStateOrDacl) {
  base::Result<bool> exists = service_exists();
  ASSERT_TRUE(exists.ok()) << exists.error().message();
  EXPECT_FALSE(*exists);
  EXPECT_EQ(service_state(), std::nullopt);
  EXPECT_EQ(read_service_sddl(), std::nullopt);
}

}  // namespace
}  // namespace selk::guardian
