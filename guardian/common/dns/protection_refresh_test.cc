#include "guardian/common/dns/protection_refresh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/path.h"
#include "base/testing/temp_dir.h"
#include "guardian/common/dns/upstreams.h"
#include "guardian/common/state/state_store.h"
#include "guardian/testing/fake_platform.h"

namespace selk::guardian {
namespace {

using base::net::IpAddress;

constexpr int64_t kNow = 1'700'000'000'000;

IpAddress ip(const char* text) { return *IpAddress::parse(text); }

// A state whose resolver runs on upstreams built from 192.0.2.1.
struct Refresh {
  base::testing::TempDir dir;
  testing::FakePlatform* platform = nullptr;
  GuardianState state;

  Refresh() {
    GuardianPaths paths = guardian_paths(dir.path(), true);
    (void)base::create_directories(paths.state_dir);
    auto fake = std::make_unique<testing::FakePlatform>();
    platform = fake.get();
    state = load_guardian_state(paths, std::move(fake), WatchdogConfig{}, kNow);
    state.resolver = dns::new_resolver_state(dns::ResolverFilter{}, dns::build_upstreams({ip("192.0.2.1")}));
    state.resolver_running = true;
  }
  std::string refresh() {
    ::testing::internal::CaptureStderr();
    refresh_protection(state, kNow);
    return ::testing::internal::GetCapturedStderr();
  }
  dns::Upstreams upstreams() const { return state.resolver->upstreams->copy(); }
  std::string file() const { return dns::upstreams_file(state.paths.state_dir); }
  std::string file_text() const { return base::read_file(file()).value_or("(none)"); }
};

TEST(RefreshProtectionTest, AnUnchangedListIsKeptQuietlyButTheFileIsRewritten) {
  Refresh r;
  r.platform->originals = {ip("192.0.2.1")};
  const dns::Upstreams before = r.upstreams();
  const std::string log = r.refresh();
  EXPECT_EQ(log.find("upstream resolvers"), std::string::npos) << log;
  EXPECT_EQ(r.upstreams(), before);
  EXPECT_EQ(r.file_text(), "[\n  \"192.0.2.1\"\n]");
}

TEST(RefreshProtectionTest, AChangedListReplacesTheUpstreamsAndIsLogged) {
  Refresh r;
  r.platform->originals = {ip("198.51.100.7"), ip("2001:db8::53")};
  const std::string log = r.refresh();
  const dns::Upstreams expected = dns::build_upstreams(r.platform->originals);
  EXPECT_EQ(r.upstreams(), expected);
  EXPECT_NE(log.find(" selk-guardian: upstream resolvers: [198.51.100.7:53, [2001:db8::53]:53, " +
                     dns::bracketed_addresses(dns::fallback_resolvers()).substr(1) + "\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(r.file_text(), "[\n  \"198.51.100.7\",\n  \"2001:db8::53\"\n]");
}

TEST(RefreshProtectionTest, LoopbackAndAnyAddressOriginalsLeaveTheFallbacksButAreRemembered) {
  Refresh r;
  r.platform->originals = {ip("127.0.0.1"), ip("0.0.0.0"), ip("::1"), ip("::")};
  const std::string log = r.refresh();
  EXPECT_EQ(r.upstreams().plain, dns::fallback_resolvers());
  EXPECT_NE(log.find("upstream resolvers: " + dns::bracketed_addresses(dns::fallback_resolvers()) + "\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(r.file_text(), "[\n  \"127.0.0.1\",\n  \"0.0.0.0\",\n  \"::1\",\n  \"::\"\n]");
}

TEST(RefreshProtectionTest, NoOriginalsChangeNeitherButTheRepairsAreStillRecorded) {
  Refresh r;
  r.platform->repairs = {tamper_event(TamperKind::kDnsChanged, kNow, "the adapter's DNS was put back", true)};
  const dns::Upstreams before = r.upstreams();
  const std::string log = r.refresh();
  EXPECT_EQ(r.upstreams(), before);
  EXPECT_FALSE(base::path_exists(r.file()));
  ASSERT_EQ(r.state.tamper.recent_tamper.size(), 1u);
  EXPECT_EQ(r.state.tamper.recent_tamper.front(), r.platform->repairs.front());
  EXPECT_NE(log.find("tamper: dns_changed — the adapter's DNS was put back (repaired)\n"), std::string::npos)
      << log;
}

TEST(RefreshProtectionTest, ARepairThatOutdatesTheReportRebuildsItOnce) {
  Refresh r;
  r.platform->items_to_apply = {{"dns.block_other_resolvers", vantle::Applied::kOn, "back"}};
  r.refresh();
  EXPECT_EQ(std::count(r.platform->calls.begin(), r.platform->calls.end(), "apply_protection"), 0);
  r.platform->report_outdated = true;
  r.refresh();
  EXPECT_EQ(std::count(r.platform->calls.begin(), r.platform->calls.end(), "apply_protection"), 1);
  const auto& items = r.state.report.items;
  EXPECT_NE(std::find(items.begin(), items.end(), r.platform->items_to_apply.front()), items.end());
  r.refresh();
  EXPECT_EQ(std::count(r.platform->calls.begin(), r.platform->calls.end(), "apply_protection"), 1);
}

TEST(RefreshProtectionTest, TheCheckUsesThePolicyWithDnsFilteringPaused) {
  Refresh r;
  r.state.policy.dns.enabled = true;
  r.state.policy.browsers.disable_browser_dns = true;
  r.state.policy.hardening.no_debugging = true;
  r.refresh();
  ASSERT_TRUE(r.platform->checked_policy);
  EXPECT_FALSE(r.platform->checked_policy->dns.enabled);
  EXPECT_FALSE(r.platform->checked_policy->browsers.disable_browser_dns);
  EXPECT_TRUE(r.platform->checked_policy->hardening.no_debugging);
  EXPECT_TRUE(r.state.policy.dns.enabled);  // the policy in force stays as it is
}

TEST(RefreshProtectionTest, WithoutARunningResolverTheFileIsStillWritten) {
  Refresh r;
  r.state.resolver_running = false;
  r.platform->originals = {ip("198.51.100.7")};
  const dns::Upstreams before = r.upstreams();
  const std::string log = r.refresh();
  EXPECT_EQ(r.upstreams(), before);
  EXPECT_EQ(log.find("upstream resolvers"), std::string::npos) << log;
  EXPECT_EQ(r.file_text(), "[\n  \"198.51.100.7\"\n]");
}

TEST(RefreshProtectionTest, AFileThatCannotBeWrittenIsLoggedAndTheUpstreamsStillChange) {
  Refresh r;
  // A file where the folder should be.
  r.state.paths.state_dir = base::join_path(r.dir.path(), "not-a-folder");
  ASSERT_TRUE(base::write_file_atomically(r.state.paths.state_dir, "x").ok());
  r.platform->originals = {ip("198.51.100.7")};
  const std::string log = r.refresh();
  EXPECT_NE(log.find(" selk-guardian: could not save upstreams.json: "), std::string::npos) << log;
  EXPECT_EQ(r.upstreams().plain.front().to_string(), "198.51.100.7:53");
}

}  // namespace
}  // namespace selk::guardian
