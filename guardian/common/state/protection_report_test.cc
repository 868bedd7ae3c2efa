#include "guardian/common/state/protection_report.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "base/files.h"
#include "base/os/file_ops.h"
#include "base/path.h"
#include "base/testing/temp_dir.h"
#include "domaindb/taxonomy.h"
#include "guardian/common/state/state_store.h"
#include "guardian/testing/fake_platform.h"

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
  dns::ResolverFilter filter =
      dns::resolver_filter_from_policy(dns_paused_policy(asking_policy()).dns, nullptr, "lists only");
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
  dns::ResolverFilter filter = dns::resolver_filter_from_policy(policy.dns, nullptr, "x");
  EXPECT_EQ(filter.rules.block_mask, Category(Category::kAdult).bit());
}

class DomainDbLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_.paths.state_dir = dir_.path();
    ASSERT_TRUE(base::create_directories(state_.paths.state_dir).ok());
    state_.policy = asking_policy();
    state_.resolver = dns::new_resolver_state(dns::ResolverFilter{}, dns::Upstreams{});
  }
  std::string build_and_log() {
    ::testing::internal::CaptureStderr();
    build_protection_report(state_);
    return ::testing::internal::GetCapturedStderr();
  }
  base::testing::TempDir dir_;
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

namespace selk::guardian {
namespace {

using vantle::Applied;
using vantle::AppliedItem;
using vantle::ProtectionLevel;

// A state with a fake platform in a state folder of its own; the curated rules serve as database.
class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state.paths.state_dir = dir.path();
    auto fake = std::make_unique<testing::FakePlatform>();
    platform = fake.get();
    state.platform = std::move(fake);
    state.watch = new_watch_state(WatchdogConfig{}, 0);
  }
  void put(const std::string& name) {
    ASSERT_TRUE(base::write_file_atomically(base::join_path(dir.path(), name), "x").ok());
  }
  const AppliedItem* item(const std::string& id) const {
    for (const AppliedItem& i : state.report.items)
      if (i.id == id) return &i;
    return nullptr;
  }
  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    for (const AppliedItem& i : state.report.items) out.push_back(i.id);
    return out;
  }

  base::testing::TempDir dir;
  GuardianState state;
  testing::FakePlatform* platform = nullptr;
};

TEST_F(ReportTest, ItemsInOrderWithThePlatformsBetweenTheResolverAndTheWatchdog) {
  state.policy.version = 12;
  platform->items_to_apply = {{"dns.system_settings", Applied::kOff, ""},
                              {"browser.policies", Applied::kOff, ""}};
  build_protection_report(state);
  EXPECT_EQ(ids(), (std::vector<std::string>{"dns.resolver", "dns.system_settings", "browser.policies",
                                             "watchdog", "fail_closed", "lockdown.admin_transfer"}));
  EXPECT_EQ(state.report.version, 12u);
  // The platform is handed the paused copy.
  ASSERT_TRUE(platform->applied_policy);
  EXPECT_EQ(*platform->applied_policy, dns_paused_policy(state.policy));
  EXPECT_EQ(*item("watchdog"), (AppliedItem{"watchdog", Applied::kOn,
                                            "relaunch after 10 s of silence; shield after 3 attempts"}));
  EXPECT_EQ(*item("fail_closed"), (AppliedItem{"fail_closed", Applied::kOff, ""}));
  EXPECT_TRUE(state.needs.empty());

  state.policy.hold_when_blind = true;
  state.watch.silence_ms = 1'999;
  state.watch.max_relaunches = 5;
  build_protection_report(state);
  EXPECT_EQ(item("watchdog")->detail, "relaunch after 1 s of silence; shield after 5 attempts");
  EXPECT_EQ(item("fail_closed")->state, Applied::kOn);
}

TEST_F(ReportTest, DnsItemsThatArePausedSayWhyOnlyWhileThePolicyAsksForDnsFiltering) {
  platform->items_to_apply = {{"dns.system_settings", Applied::kOff, ""},
                              {"dns.block_other_resolvers", Applied::kFailed, ""},
                              {"dns.block_encrypted", Applied::kOff, "its own reason"},
                              {"browser.policies", Applied::kOff, ""}};
  const std::string paused(kDnsPausedDetail);
  struct Case {
    bool dns_enabled;
    std::vector<AppliedItem> expected;  // the first five items
  };
  const Case cases[] = {
      {true,
       {{"dns.resolver", Applied::kOff, paused},
        {"dns.system_settings", Applied::kOff, paused},
        {"dns.block_other_resolvers", Applied::kFailed, ""},
        {"dns.block_encrypted", Applied::kOff, "its own reason"},
        {"browser.policies", Applied::kOff, ""}}},
      {false,
       {{"dns.resolver", Applied::kOff, ""},
        {"dns.system_settings", Applied::kOff, ""},
        {"dns.block_other_resolvers", Applied::kFailed, ""},
        {"dns.block_encrypted", Applied::kOff, "its own reason"},
        {"browser.policies", Applied::kOff, ""}}},
  };
  for (const Case& c : cases) {
    state.policy.dns.enabled = c.dns_enabled;
    build_protection_report(state);
    ASSERT_GE(state.report.items.size(), 5u);
    EXPECT_EQ(std::vector<AppliedItem>(state.report.items.begin(), state.report.items.begin() + 5),
              c.expected)
        << "dns.enabled " << c.dns_enabled;
    // A failed item without a detail still names itself.
    EXPECT_EQ(state.needs, (std::vector<std::string>{"dns.block_other_resolvers is not working: "}));
  }
}

TEST_F(ReportTest, LockdownItemsFollowTheMarkerTheLevelAndTheBitLockerFiles) {
  struct Case {
    const char* name;
    ProtectionLevel level;
    std::vector<std::string> files;
    bool seat;
    std::vector<AppliedItem> expected;  // the Lockdown items
  };
  const std::string finish = "Finish turning on Lockdown in Settings → Protection";
  const std::string still_on = "still on: turning Lockdown off is its own step (Settings → Protection)";
  const Case cases[] = {
      {"OffAtStandard",
       ProtectionLevel::kStandard,
       {},
       false,
       {{"lockdown.admin_transfer", Applied::kOff, ""}}},
      {"OffAtLockdown",
       ProtectionLevel::kLockdown,
       {"bitlocker.key"},
       false,
       {{"lockdown.admin_transfer", Applied::kNeedsSetup, finish}}},
      {"OnWithoutKey",
       ProtectionLevel::kLockdown,
       {"lockdown.json"},
       false,
       {{"lockdown.admin_transfer", Applied::kOn, ""}}},
      {"OnAtStrict",
       ProtectionLevel::kStrict,
       {"lockdown.json"},
       false,
       {{"lockdown.admin_transfer", Applied::kOn, still_on}}},
      {"SealedWinsOverEscrowed",
       ProtectionLevel::kLockdown,
       {"lockdown.json", "bitlocker.key", "bitlocker-escrowed.json", "bitlocker-sealed.json"},
       true,
       {{"lockdown.admin_transfer", Applied::kOn, ""},
        {"lockdown.bitlocker", Applied::kOn,
         "only the household's recovery key opens this disk outside Windows"}}},
      {"Escrowed",
       ProtectionLevel::kLockdown,
       {"lockdown.json", "bitlocker.key", "bitlocker-escrowed.json"},
       true,
       {{"lockdown.admin_transfer", Applied::kOn, ""},
        {"lockdown.bitlocker", Applied::kNeedsSetup,
         "the household holds Selk's BitLocker recovery key; removing the old keys did not finish yet"}}},
      {"SeatHeld",
       ProtectionLevel::kLockdown,
       {"lockdown.json", "bitlocker.key"},
       true,
       {{"lockdown.admin_transfer", Applied::kOn, ""},
        {"lockdown.bitlocker", Applied::kNeedsSetup,
         "storing Selk's BitLocker recovery key with the household"}}},
      {"NoHousehold",
       ProtectionLevel::kLockdown,
       {"lockdown.json", "bitlocker.key"},
       false,
       {{"lockdown.admin_transfer", Applied::kOn, ""},
        {"lockdown.bitlocker", Applied::kNeedsSetup,
         "connect a household so it can keep this PC's BitLocker recovery key; until then the old recovery "
         "key "
         "still opens the disk"}}},
  };
  for (const Case& c : cases) {
    base::testing::TempDir folder;
    state.paths.state_dir = folder.path();
    for (const std::string& f : c.files)
      ASSERT_TRUE(base::write_file_atomically(base::join_path(folder.path(), f), "x").ok());
    state.policy.level = c.level;
    if (c.seat)
      state.seat = vantle::SeatCredential{"https://h.example", "s", "t"};
    else
      state.seat.reset();
    state.domain_db.reset();
    build_protection_report(state);
    std::vector<AppliedItem> lockdown(state.report.items.begin() + 3, state.report.items.end());
    EXPECT_EQ(lockdown, c.expected) << c.name;
    // needs_setup items are needs as they stand.
    std::vector<std::string> needs;
    for (const AppliedItem& i : c.expected)
      if (i.state == Applied::kNeedsSetup) needs.push_back(i.detail);
    EXPECT_EQ(state.needs, needs) << c.name;
  }
}

TEST(ReportNeedsTest, HintsPerStateAndOnlyNeighbouringRepeatsMerged) {
  struct Case {
    AppliedItem item;
    std::optional<std::string> hint;
  };
  const Case cases[] = {
      {{"a", Applied::kNeedsSetup, "do this"}, "do this"},
      {{"browser.unmanaged", Applied::kNeedsSetup, ""}, "Set up browser.unmanaged"},
      {{"b", Applied::kFailed, "broken"}, "b is not working: broken"},
      {{"b", Applied::kFailed, ""}, "b is not working: "},
      {{"c", Applied::kOn, "fine"}, std::nullopt},
      {{"c", Applied::kOff, "x"}, std::nullopt},
      {{"c", Applied::kUnsupported, "x"}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(report_item_hint(c.item), c.hint) << c.item.id;

  GuardianState state;
  state.report.items = {{"x", Applied::kNeedsSetup, "same"},
                        {"y", Applied::kNeedsSetup, "same"},
                        {"z", Applied::kOn, ""},
                        {"w", Applied::kNeedsSetup, "same"},
                        {"v", Applied::kFailed, "other"},
                        {"u", Applied::kNeedsSetup, "same"}};
  refresh_protection_needs(state);
  EXPECT_EQ(state.needs, (std::vector<std::string>{"same", "v is not working: other", "same"}));
}

TEST_F(ReportTest, StatusNamesThePlatformAndThePolicyInForce) {
  platform->identity_text = "dev run under /r, no privileged actions";
  state.policy.version = 9;
  state.policy.level = ProtectionLevel::kStrict;
  state.policy.dns.enabled = true;
  state.needs = {"Finish this"};
  vantle::ProtectorStatus status = status_reply(state);
  EXPECT_TRUE(status.present);
  EXPECT_EQ(status.kind, "guardian 1.0.1 (dev run under /r, no privileged actions)");
  EXPECT_EQ(status.version, "1.0.1");
  EXPECT_EQ(status.tier, std::nullopt);
  EXPECT_EQ(status.policy_version, 9u);
  EXPECT_EQ(status.level, ProtectionLevel::kStrict);
  EXPECT_EQ(serialize_protector_status(status),
            "{\"present\":true,\"kind\":\"guardian 1.0.1 (dev run under /r, no privileged actions)\","
            "\"version\":\"1.0.1\",\"tier\":null,\"policy_version\":9,\"level\":\"strict\",\"needs\":["
            "\"Finish this\"]}");
}

// Storing or clearing the seat rebuilds the needs from the report as it stands.
TEST_F(ReportTest, SettingTheSeatRebuildsTheNeedsFromTheUnchangedReport) {
  state.report.items = {{"lockdown.bitlocker", Applied::kNeedsSetup, "keep the key"}};
  state.needs = {"stale"};
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(set_guardian_seat(state, vantle::SeatCredential{"https://h.example", "s", "t"}, 1000).ok());
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(state.needs, (std::vector<std::string>{"keep the key"}));
  EXPECT_EQ(state.report.items.size(), 1u);
}

// A platform call that throws while the state lock is held leaves the lock poisoned for the next
// holder (the ticker and the seat thread end on it; the stop skips its statistics).
TEST_F(ReportTest, APlatformFaultUnderTheStateLockPoisonsIt) {
  platform->throw_on = "apply_protection";
  GuardianCell cell(std::move(state));
  EXPECT_THROW(
      {
        auto locked = cell.lock();
        build_protection_report(*locked);
      },
      std::runtime_error);
  std::thread([&] { EXPECT_TRUE(cell.lock().poisoned()); }).join();
}

}  // namespace
}  // namespace selk::guardian
