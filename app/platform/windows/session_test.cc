#include "app/platform/windows/session.h"

#include <gtest/gtest.h>

namespace selk::app::platform {
namespace {

TEST(ServiceStateTest, FoldsTheManagersStates) {
  struct Case {
    std::uint32_t status;
    ServiceState state;
  } cases[] = {
      {1, ServiceState::kNotRunning}, {2, ServiceState::kStarting}, {3, ServiceState::kNotRunning},
      {4, ServiceState::kRunning},    {5, ServiceState::kStarting}, {6, ServiceState::kNotRunning},
      {7, ServiceState::kNotRunning}, {0, ServiceState::kUnknown},  {8, ServiceState::kUnknown},
  };
  for (const Case& c : cases) EXPECT_EQ(service_state_from_status(c.status), c.state) << c.status;
}

}  // namespace
}  // namespace selk::app::platform
