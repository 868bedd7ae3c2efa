#include <windows.h>
#include <gtest/gtest.h>

#include <vector>

#include "base/os/handle_win.h"
#include "base/os/wide_win.h"
#include "guardian/common/platform/windows_protection.h"
#include "guardian/common/service_control.h"

namespace selk::guardian {
namespace {

using base::win::ServiceHandle;

// Wine's service manager keeps registrations in the test prefix's registry; each test leaves none.
// The fixture holds a manager connection for the test's length, as the install flow does
// (hold_service_manager).
class ServiceControlWin : public ::testing::Test {
 protected:
  void SetUp() override { remove_service(); }
  void TearDown() override { remove_service(); }

  std::shared_ptr<void> connection_ = hold_service_manager();

  static void remove_service() {
    ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    ServiceHandle service(OpenServiceW(manager.get(), L"SelkGuardian", DELETE));
    if (service.valid()) DeleteService(service.get());
  }

  static ServiceHandle open(DWORD access) {
    ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    return ServiceHandle(OpenServiceW(manager.get(), L"SelkGuardian", access));
  }
};

TEST_F(ServiceControlWin, MissingServiceIsNoneAndNotAnError) {
  EXPECT_EQ(service_state(), kServiceStateNone);
  base::Result<bool> exists = service_exists();
  ASSERT_TRUE(exists.ok()) << exists.error().message();
  EXPECT_FALSE(*exists);
  EXPECT_FALSE(service_process_id().has_value());
  EXPECT_FALSE(read_service_sddl().has_value());
  EXPECT_EQ(start_guardian_service().error().message(), "IO error in winapi call");
  EXPECT_EQ(set_service_sddl(kHardenedServiceSddl).error().message().rfind("OpenService: ", 0), 0u);
  EXPECT_EQ(set_service_sddl("not sddl").error().message().rfind("security descriptor: ", 0), 0u);
}

TEST_F(ServiceControlWin, RegistrationIsCreatedThenUpdatedAndReadsBack) {
  const std::string exe = "C:\\Program Files\\Selk\\Guardian\\selk-guardian.exe";
  base::Result<std::string> first = register_with_service_manager(guardian_service_info(exe));
  ASSERT_TRUE(first.ok()) << first.error().message();
  EXPECT_EQ(*first, "created");
  base::Result<std::string> second = register_with_service_manager(guardian_service_info(exe));
  ASSERT_TRUE(second.ok()) << second.error().message();
  EXPECT_EQ(*second, "updated");

  base::Result<bool> exists = service_exists();
  ASSERT_TRUE(exists.ok());
  EXPECT_TRUE(*exists);
  EXPECT_EQ(service_state(), kServiceStopped);

  ServiceHandle service = open(SERVICE_QUERY_CONFIG);
  ASSERT_TRUE(service.valid());
  DWORD needed = 0;
  QueryServiceConfigW(service.get(), nullptr, 0, &needed);
  std::vector<uint64_t> config(needed / 8 + 1);
  ASSERT_TRUE(QueryServiceConfigW(service.get(), reinterpret_cast<QUERY_SERVICE_CONFIGW*>(config.data()),
                                  static_cast<DWORD>(config.size() * 8), &needed));
  const auto* c = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(config.data());
  EXPECT_EQ(base::win::from_wide_lenient(c->lpBinaryPathName), "\"" + exe + "\" service");
  EXPECT_EQ(base::win::from_wide_lenient(c->lpDisplayName), "Selk Guardian");
  EXPECT_EQ(c->dwStartType, static_cast<DWORD>(SERVICE_AUTO_START));
  EXPECT_EQ(c->dwServiceType, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));

  std::vector<uint64_t> buffer(1024);
  ASSERT_TRUE(QueryServiceConfig2W(service.get(), SERVICE_CONFIG_DESCRIPTION,
                                   reinterpret_cast<BYTE*>(buffer.data()),
                                   static_cast<DWORD>(buffer.size() * 8), &needed));
  EXPECT_EQ(
      base::win::from_wide_lenient(reinterpret_cast<SERVICE_DESCRIPTIONW*>(buffer.data())->lpDescription),
      kServiceDescription);
  // Wine accepts the failure actions without keeping them, and then cannot report them.
  if (QueryServiceConfig2W(service.get(), SERVICE_CONFIG_FAILURE_ACTIONS,
                           reinterpret_cast<BYTE*>(buffer.data()), static_cast<DWORD>(buffer.size() * 8),
                           &needed)) {
    const auto* failure = reinterpret_cast<SERVICE_FAILURE_ACTIONSW*>(buffer.data());
    EXPECT_EQ(failure->dwResetPeriod, 86'400u);
    ASSERT_EQ(failure->cActions, 3u);
    const DWORD delays[] = {1'000, 5'000, 10'000};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(failure->lpsaActions[i].Type, SC_ACTION_RESTART);
      EXPECT_EQ(failure->lpsaActions[i].Delay, delays[i]);
    }
  }
}

// Wine takes a service's descriptor without keeping it and reads back a descriptor of its own
// ("D:"), so only Windows shows the protected entries again; here the calls and the buffer go
// through.
TEST_F(ServiceControlWin, PermissionsAreSetAndRead) {
  ASSERT_TRUE(register_with_service_manager(guardian_service_info("C:\\x.exe")).ok());
  base::Status set = set_service_sddl(kHardenedServiceSddl);
  ASSERT_TRUE(set.ok()) << set.error().message();
  std::optional<std::string> read = read_service_sddl();
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->rfind("D:", 0), 0u) << *read;
}

}  // namespace
}  // namespace selk::guardian
