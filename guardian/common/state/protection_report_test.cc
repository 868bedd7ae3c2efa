#include "guardian/common/state/protection_report.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/os/file_ops.h"
#include "base/path.h"
#include "domaindb/taxonomy.h"

namespace selk::guardian {
namespace {

using domaindb::Category;

vantle::ProtectionPolicy asking_policy() {
  vantle::ProtectionPolicy policy;
  policy.version = 7;
  policy.dns.enabled = true;
  policy.dns.safe_search = true;
  policy.dns.block_encrypted_dns = true;
  policy.dns.block_categories = {"adult", "ADULT", "no-such-slug", "gambling"};
  policy.dns.block_domains = {"*.Blocked.Example", "not a host", "second.example."};
  policy.dns.allow_domains = {"ok.example", ""};
  policy.browsers.disable_browser_dns = true;
  policy.browsers.block_private = true;
  return policy;
}

TEST(ProtectionReportTest, PausedPolicyTurnsOffOnlyDnsFilteringAndBrowserDns) {
  vantle::ProtectionPolicy policy = asking_policy();
  vantle::ProtectionPolicy p = dns_paused_policy(policy);
  EXPECT_FALSE(p.dns.enabled);
  EXPECT_FALSE(p.browsers.disable_browser_dns);
  vantle::ProtectionPolicy expected = policy;
  expected.dns.enabled = false;
  expected.browsers.disable_browser_dns = false;
  EXPECT_EQ(p, expected);
}

TEST(ProtectionReportTest, FilterComesFromThePolicyWithExactSlugsAndNormalHosts) {
  dns::ResolverFilter filter = resolver_filter_for(dns_paused_policy(asking_policy()), nullptr, "lists only");
  EXPECT_EQ(filter.rules.block_mask, Category(Category::kAdult).bit() | Category(Category::kGambling).bit() |
                                         Category(Category::kCircumvention).bit());
  EXPECT_EQ(filter.rules.quiet_mask, Category(Category::kPopupAds).bit());
  EXPECT_EQ(filter.rules.block_hosts.size(), 2u);
  EXPECT_TRUE(filter.rules.block_hosts.contains("blocked.example"));
  EXPECT_TRUE(filter.rules.block_hosts.contains("second.example"));
  EXPECT_EQ(filter.rules.allow_hosts.size(), 1u);
  EXPECT_TRUE(filter.rules.allow_hosts.contains("ok.example"));
  EXPECT_EQ(filter.source_label, "lists only");
  EXPECT_FALSE(filter.enabled);  // paused
  EXPECT_TRUE(filter.safe_search);
  EXPECT_TRUE(filter.block_encrypted_dns);
}

TEST(ProtectionReportTest, CircumventionOnlyWithEncryptedDnsBlocking) {
  vantle::ProtectionPolicy policy;
  policy.dns.block_categories = {"adult"};
  dns::ResolverFilter filter = resolver_filter_for(policy, nullptr, "x");
  EXPECT_EQ(filter.rules.block_mask, Category(Category::kAdult).bit());
}

class DomainDbLoadTest : public testing::Test {
 protected:
  void SetUp() override {
    state_.paths.state_dir = base::join_path(
        testing::TempDir(), "selk-report-" + std::to_string(base::os::process_id()) + "-" +
                                testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_TRUE(base::create_directories(state_.paths.state_dir).ok());
    state_.policy = asking_policy();
    state_.resolver = dns::new_resolver_state(dns::ResolverFilter{}, dns::Upstreams{});
  }
  std::string build_and_log() {
    testing::internal::CaptureStderr();
    build_protection_report(state_);
    return testing::internal::GetCapturedStderr();
  }
  GuardianState state_;
};

TEST_F(DomainDbLoadTest, NoDeviceFileUsesTheCuratedRulesSilently) {
  EXPECT_EQ(build_and_log(), "");
  ASSERT_TRUE(state_.domain_db);
  EXPECT_EQ(state_.domain_db->label, "curated rules");
  dns::ResolverFilter filter = state_.resolver->filter->copy();
  EXPECT_EQ(filter.source_label, "curated rules");
  EXPECT_EQ(filter.database, state_.domain_db->database);
  EXPECT_FALSE(filter.enabled);
  EXPECT_NE(filter.rules.block_mask & Category(Category::kAdult).bit(), 0u);
}

TEST_F(DomainDbLoadTest, AnUnusableDeviceFileIsLoggedOnceAndTheCuratedRulesServe) {
  ASSERT_TRUE(
      base::write_file_atomically(base::join_path(state_.paths.state_dir, "selk-domains.sdb"), "junk").ok());
  std::string log = build_and_log();
  EXPECT_NE(log.find(" selk-guardian: selk-domains.sdb unusable (not a usable device file: "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("); using the curated rules\n"), std::string::npos) << log;
  ASSERT_TRUE(state_.domain_db);
  EXPECT_EQ(state_.domain_db->label, "curated rules");
  EXPECT_EQ(build_and_log(), "");  // kept for the run: neither reopened nor logged again
}

TEST_F(DomainDbLoadTest, WithoutResolverCellsOnlyTheDatabaseIsLoaded) {
  state_.resolver.reset();
  build_and_log();
  EXPECT_TRUE(state_.domain_db);
  EXPECT_FALSE(state_.resolver);
}

}  // namespace
}  // namespace selk::guardian
