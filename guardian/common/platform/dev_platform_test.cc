#include "guardian/common/platform/dev_platform.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/path.h"
#include "base/testing/temp_dir.h"
#include "guardian/common/platform/tool_runner.h"
#include "guardian/testing/log_lines.h"

namespace selk::guardian {
namespace {

using vantle::Applied;
using vantle::AppliedItem;

using testing::messages_logged_by;

TEST(DevPlatformTest, EveryActionIsDryAndCountsAsDone) {
  DevPlatform platform("/tmp/root", "alice");
  EXPECT_EQ(platform.identity(), "dev run under /tmp/root, no privileged actions");
  ASSERT_EQ(platform.console_session(), (ConsoleSession{"alice", 1}));
  const ConsoleSession session{"alice", 1};
  EXPECT_FALSE(platform.shield_running());
  auto lines = messages_logged_by([&] {
    EXPECT_TRUE(platform.launch_app(session).ok());
    EXPECT_TRUE(platform.launch_shield(session, "covered").ok());
    EXPECT_TRUE(platform.shield_running());
    EXPECT_TRUE(platform.stop_shield().ok());
    EXPECT_FALSE(platform.shield_running());
    EXPECT_TRUE(platform.uninstall().ok());
    EXPECT_TRUE(platform.release_acls().ok());
  });
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "dry-run: start selk-app as alice in session 1",
                       "dry-run: cover the screen of session 1 with the shield: covered",
                       "dry-run: close the shield",
                       "dry-run: remove the guardian from the system",
                       "dry-run: give the guardian's folders and service their normal permissions back",
                   }));
  EXPECT_TRUE(platform.original_dns().empty());
  EXPECT_TRUE(platform.check_and_repair({}, 0).empty());
  EXPECT_FALSE(platform.in_safe_mode());
}

TEST(DevPlatformTest, ProtectionStepsThePolicyAsksForAreUnsupportedNeverClaimed) {
  const std::string nothing(kDevRunChangesNothing);
  struct Case {
    const char* name;
    vantle::ProtectionPolicy policy;
    std::vector<AppliedItem> expected;
  };
  vantle::ProtectionPolicy everything_off;
  everything_off.hardening = {false, false, false, false, false, false, false, false, false, false};
  vantle::ProtectionPolicy asking = everything_off;
  asking.dns.enabled = true;
  asking.dns.block_encrypted_dns = true;
  asking.browsers.safe_search = true;
  asking.hardening.block_uninstall = true;
  asking.hardening.no_safe_boot = true;
  asking.hardening.no_config_vpn = true;
  asking.hardening.no_debugging = true;
  asking.apps.hold_new = true;
  vantle::ProtectionPolicy dns_only = everything_off;
  dns_only.dns.enabled = true;
  const Case cases[] = {
      {"EverythingOff",
       everything_off,
       {{"dns.system_settings", Applied::kOff, ""},
        {"dns.block_other_resolvers", Applied::kOff, ""},
        {"dns.block_encrypted", Applied::kOff, ""},
        {"browser.policies", Applied::kOff, ""}}},
      {"EverythingAsked",
       asking,
       {{"dns.system_settings", Applied::kUnsupported, nothing},
        {"dns.block_other_resolvers", Applied::kUnsupported, nothing},
        {"dns.block_encrypted", Applied::kUnsupported, nothing},
        {"browser.policies", Applied::kUnsupported, nothing},
        {"hardening.block_uninstall", Applied::kUnsupported, nothing},
        {"hardening.no_safe_boot", Applied::kUnsupported, nothing},
        {"hardening.admin_settings", Applied::kUnsupported, nothing},
        {"hardening.no_debugging", Applied::kUnsupported, nothing},
        {"apps", Applied::kUnsupported, nothing}}},
      {"DnsWithoutEncryptedBlocking",
       dns_only,
       {{"dns.system_settings", Applied::kUnsupported, nothing},
        {"dns.block_other_resolvers", Applied::kUnsupported, nothing},
        {"dns.block_encrypted", Applied::kOff, ""},
        {"browser.policies", Applied::kOff, ""}}},
  };
  for (const Case& c : cases) {
    DevPlatform platform("/r", "u");
    std::vector<AppliedItem> items{{"dns.resolver", Applied::kOff, ""}};
    platform.apply_protection(c.policy, items);
    std::vector<AppliedItem> expected{{"dns.resolver", Applied::kOff, ""}};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(items, expected) << c.name;  // appended to the caller's list
  }
}

TEST(ToolRunnerTest, DryStepsAreLoggedAndRecordedOthersRecordedThenPerformed) {
  auto dry = ToolRunner::new_dry_runner();
  int performed = 0;
  auto perform = [&] {
    ++performed;
    return base::Status(base::Error("the tool failed"));
  };
  auto lines = messages_logged_by([&] { EXPECT_TRUE(dry->run_step("netsh advfirewall ...", perform).ok()); });
  EXPECT_EQ(lines, (std::vector<std::string>{"dry-run: netsh advfirewall ..."}));
  EXPECT_EQ(performed, 0);
  EXPECT_EQ(dry->recorded_steps(), (std::vector<std::string>{"netsh advfirewall ..."}));

  auto real = ToolRunner::new_tool_runner();
  EXPECT_FALSE(real->dry_run());
  std::vector<std::string> seen_before_performing;
  auto status = real->run_step("icacls ...", [&] {
    seen_before_performing = real->recorded_steps();
    return perform();
  });
  EXPECT_EQ(status.error().message(), "the tool failed");
  EXPECT_EQ(seen_before_performing, (std::vector<std::string>{"icacls ..."}));
  EXPECT_GT(real->time_limit_ms(), 0);
}

TEST(DevPlatformTest, LockdownFactsComeFromTheRootsFileOrNobodyIsSignedIn) {
  base::testing::TempDir root;
  DevPlatform platform(root.path(), "alice");
  EXPECT_TRUE(platform.is_dry_run());
  auto none = platform.lockdown_facts();
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message(), "nobody is signed in at the console");

  ASSERT_TRUE(base::write_file_atomically(
                  base::join_path(root.path(), "lockdown-facts.json"),
                  R"({"human":"alice","human_sid":"S-1-5-21-1","human_admin":true,"extra":1})")
                  .ok());
  auto partial = platform.lockdown_facts();
  ASSERT_TRUE(partial.ok()) << partial.error().message();
  EXPECT_EQ(partial->human, "alice");
  EXPECT_TRUE(partial->human_admin);
  EXPECT_FALSE(partial->bitlocker_on);

  ASSERT_TRUE(base::write_file_atomically(base::join_path(root.path(), "lockdown-facts.json"),
                                          R"({"human":"a","human":"b"})")
                  .ok());
  auto twice = platform.lockdown_facts();
  ASSERT_FALSE(twice.ok());
  EXPECT_TRUE(twice.error().message().starts_with("lockdown facts: ")) << twice.error().message();
}

}  // namespace
}  // namespace selk::guardian
