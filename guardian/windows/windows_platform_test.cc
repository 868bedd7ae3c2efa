#include "guardian/windows/windows_platform.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/files.h"
#include "base/os/handle_win.h"
#include "base/path.h"
#include "base/testing/temp_dir.h"
#include "guardian/common/platform/windows_protection.h"
#include "guardian/common/service_control.h"

namespace selk::guardian {
namespace {

using base::win::ServiceHandle;

TEST(WindowsPlatformTest, ADryRunPlatformOverTheRealSystem) {
  base::testing::TempDir root;
  GuardianPaths paths = guardian_paths(root.path(), true);
  ASSERT_TRUE(base::create_directories(paths.state_dir).ok());
  ASSERT_TRUE(base::write_file_atomically(base::join_path(paths.state_dir, "dns-original.json"), "{").ok());
  std::unique_ptr<Platform> platform = new_windows_platform(paths, ToolRunner::new_dry_runner());
  EXPECT_TRUE(base::path_exists(base::join_path(paths.state_dir, "dns-original.corrupt")));
  EXPECT_EQ(platform->identity(), "dev run under " + root.path() + ", no privileged actions");
  EXPECT_TRUE(platform->is_dry_run());
  EXPECT_FALSE(platform->in_safe_mode());
  EXPECT_FALSE(platform->shield_running());

  vantle::ProtectionPolicy off;
  off.hardening = vantle::Hardening{false, false, false, false, false, false, false, false, false, false};
  std::vector<vantle::AppliedItem> items;
  platform->apply_protection(off, items);
  EXPECT_EQ(items, (std::vector<vantle::AppliedItem>{{"dns.system_settings", vantle::Applied::kOff, ""},
                                                     {"dns.block_other_resolvers", vantle::Applied::kOff, ""},
                                                     {"dns.block_encrypted", vantle::Applied::kOff, ""},
                                                     {"browser.policies", vantle::Applied::kOff, ""}}));
  EXPECT_TRUE(platform->check_and_repair(off, 1).empty()) << "nothing in a development run";
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(platform->uninstall().ok()) << "a dry run deletes no service";
  (void)::testing::internal::GetCapturedStderr();

  // The launches only log and record; the watchdog still sees the shield it asked for.
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(platform->launch_app({"u", 1}).ok());
  EXPECT_TRUE(platform->launch_shield({"u", 1}, "x").ok());
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("dry-run: CreateProcessAsUser(session 1, " + paths.app_exe + ")"), std::string::npos)
      << log;
  EXPECT_NE(log.find("dry-run: shield as SYSTEM in session 1: \""), std::string::npos) << log;
  EXPECT_TRUE(platform->shield_running());
  EXPECT_TRUE(platform->stop_shield().ok());
  EXPECT_FALSE(platform->shield_running());
}

// The platform deletes the service by its one name, SelkGuardian, in the prefix the Windows tests
// share; ctest runs this program and guardian/common's service tests one at a time (their
// RESOURCE_LOCK), so that no other test makes or deletes the service meanwhile.
//
// Windows deletes a service in two stages: DeleteService marks it, and the manager removes it once
// its last handle closes (and it does not run). The test holds a handle across the uninstall to see
// the mark, then closes it and waits a bounded time for the name to go.
TEST(WindowsPlatformTest, ARealUninstallDeletesTheService) {
  base::testing::TempDir root;
  const GuardianPaths paths = guardian_paths(root.path(), false);
  for (const std::string& d : {paths.install_dir, paths.app_dir, paths.state_dir, paths.logs_dir}) {
    ASSERT_TRUE(base::create_directories(d).ok()) << d;
  }
  ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  ASSERT_TRUE(manager.valid());
  base::Result<bool> before = service_exists();
  ASSERT_TRUE(before.ok() && !*before) << "the prefix already has a SelkGuardian service";
  base::Result<std::string> registered =
      register_with_service_manager(guardian_service_info(paths.guardian_exe));
  ASSERT_TRUE(registered.ok()) << registered.error().message();
  ServiceHandle held(
      OpenServiceW(manager.get(), L"SelkGuardian", SERVICE_CHANGE_CONFIG | SERVICE_QUERY_STATUS));
  ASSERT_TRUE(held.valid());

  std::shared_ptr<ToolRunner> runner = ToolRunner::new_tool_runner();
  std::unique_ptr<Platform> platform = new_windows_platform(paths, runner);
  ASSERT_FALSE(platform->is_dry_run());
  ::testing::internal::CaptureStderr();
  base::Status removed = platform->uninstall();
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(removed.ok()) << removed.error().message() << "\n" << log;
  const std::vector<std::string> steps = runner->recorded_steps();
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.back(), "DeleteService SelkGuardian");
  EXPECT_NE(std::find(steps.begin(), steps.end(),
                      "SetServiceObjectSecurity SelkGuardian " + std::string(kDefaultServiceSddl)),
            steps.end())
      << "the service's permissions are given back before it goes";
  EXPECT_TRUE(base::is_directory(paths.state_dir)) << "the state folder stays";

  // Marked: it refuses a change, and a second uninstall cannot delete it again.
  EXPECT_FALSE(ChangeServiceConfigW(held.get(), SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE,
                                    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_MARKED_FOR_DELETE));
  ::testing::internal::CaptureStderr();
  base::Status again = platform->uninstall();
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_EQ(again.ok() ? "ok" : again.error().message(), "delete SelkGuardian: IO error in winapi call");

  // Gone once the last handle closed.
  held.reset();
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    base::Result<bool> exists = service_exists();
    gone = exists.ok() && !*exists;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(gone) << "SelkGuardian still opens 10 s after its last handle closed";
}

}  // namespace
}  // namespace selk::guardian
