#include <gtest/gtest.h>

#include "guardian/common/service_control.h"

namespace selk::guardian {
namespace {

// No service manager: nothing exists, nothing runs, and what would change the system says why.
TEST(ServiceControlPosix, HasNoServiceAndSaysSo) {
  EXPECT_FALSE(service_manager_available());
  EXPECT_EQ(service_state(), kServiceStateNone);
  base::Result<bool> exists = service_exists();
  ASSERT_TRUE(exists.ok());
  EXPECT_FALSE(*exists);
  EXPECT_FALSE(read_service_sddl().has_value());
  EXPECT_EQ(start_guardian_service().error().message(), kNoServiceManager);
  EXPECT_EQ(set_service_sddl("D:").error().message(), kNoServiceManager);
}

}  // namespace
}  // namespace selk::guardian
