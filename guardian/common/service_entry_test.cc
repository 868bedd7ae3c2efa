#include "guardian/common/service_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guardian/common/stop_signals.h"

namespace selk::guardian {
namespace {

class FakeManager final : public ServiceManager {
 public:
  base::Status registration = base::ok_status();
  std::vector<ServiceStatusReport> reports;
  base::Status register_control_handler() override { return registration; }
  void report(const ServiceStatusReport& status) override { reports.push_back(status); }
};

TEST(ServiceEntry, ReportsRunningThenStoppedWithTheCodesOfTheRunsEnd) {
  const ServiceStatusReport running{0x10, 4, 0x4, 0, 0, 0, 15000};
  const ServiceStatusReport stopped_ok{0x10, 1, 0, 0, 0, 0, 15000};
  const ServiceStatusReport stopped_failed{0x10, 1, 0, 1066, 1, 0, 15000};
  FakeManager manager;
  bool ran = false;
  service_main_body(manager, [&] {
    ran = true;
    // The run happens between the two reports.
    EXPECT_EQ(manager.reports, std::vector<ServiceStatusReport>{running});
    return base::ok_status();
  });
  EXPECT_TRUE(ran);
  EXPECT_EQ(manager.reports, (std::vector<ServiceStatusReport>{running, stopped_ok}));

  ::testing::internal::CaptureStderr();
  FakeManager failing;
  service_main_body(failing, [] { return base::Status(base::Error("pipe: the socket path is too long")); });
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(failing.reports, (std::vector<ServiceStatusReport>{running, stopped_failed}));
  EXPECT_NE(log.find("selk-guardian: the guardian stopped on an error: pipe: the socket path is too long\n"),
            std::string::npos)
      << log;
  // A restart into a new build stops as a failure too, without a log line, so that the service
  // manager starts the service again.
  EXPECT_EQ(stopped_report(base::ok_status(), true), stopped_failed);
}

TEST(ServiceEntry, ARefusedHandlerReportsNothingAndRunsNothing) {
  FakeManager manager;
  manager.registration = base::Error("IO error in winapi call");
  ::testing::internal::CaptureStderr();
  bool ran = false;
  service_main_body(manager, [&] {
    ran = true;
    return base::ok_status();
  });
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(ran);
  EXPECT_TRUE(manager.reports.empty());
  EXPECT_NE(log.find("service control handler: IO error in winapi call"), std::string::npos) << log;
}

// Sets the process-wide stop flag, as a shutdown does.
TEST(ServiceEntry, OnlyShutdownStopsTheGuardian) {
  struct Case {
    uint32_t control;
    uint32_t answer;
    bool stops;
  };
  // Stop, pause, continue, interrogate, parameter change, power and session events, then the
  // two shutdowns last: the flag is never cleared.
  const Case cases[] = {{1, 120, false}, {2, 120, false},  {3, 120, false},  {4, 0, false},
                        {6, 120, false}, {13, 120, false}, {14, 120, false}, {0x20, 120, false},
                        {5, 0, true},    {15, 0, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(service_control_handler(c.control), c.answer) << c.control;
    EXPECT_EQ(stop_requested().load(), c.stops) << c.control;
  }
}

}  // namespace
}  // namespace selk::guardian
