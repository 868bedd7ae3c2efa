#include "guardian/windows/windows_platform.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/path.h"
#include "base/testing/temp_dir.h"

namespace selk::guardian {
namespace {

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

}  // namespace
}  // namespace selk::guardian
