#include "vantle/config/protection_policy.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace selk::vantle {
namespace {

TEST(ProtectionPolicyTest, Defaults) {
  ProtectionPolicy p;
  EXPECT_EQ(p.version, 0u);
  EXPECT_EQ(p.level, ProtectionLevel::kStandard);
  // Field by field: comparing with another default value would pass whatever the defaults were.
  EXPECT_FALSE(p.dns.enabled || p.dns.safe_search || p.dns.block_encrypted_dns);
  EXPECT_TRUE(p.dns.block_categories.empty() && p.dns.block_domains.empty() && p.dns.allow_domains.empty());
  EXPECT_FALSE(p.browsers.block_private || p.browsers.safe_search || p.browsers.disable_browser_dns ||
               p.browsers.block_unmanaged_browsers);
  EXPECT_TRUE(p.hardening.block_uninstall && p.hardening.no_safe_boot && p.hardening.no_factory_reset &&
              p.hardening.no_debugging && p.hardening.no_add_user && p.hardening.no_unknown_sources &&
              p.hardening.no_config_vpn && p.hardening.no_config_date_time &&
              p.hardening.no_usb_file_transfer && p.hardening.no_tethering);
  EXPECT_TRUE(p.apps.blocked.empty() && p.apps.approved.empty() && p.apps.protected_.empty());
  EXPECT_FALSE(p.apps.hold_new);
  EXPECT_FALSE(p.hold_when_blind);
  EXPECT_EQ(p.blind_grace_secs, 18u);
  EXPECT_EQ(protection_level_name(ProtectionLevel::kLockdown), "lockdown");
}

using Edit = std::function<void(ProtectionPolicy&)>;

struct LooseningCase {
  const char* name;
  Edit current;   // applied to a default policy
  Edit proposed;  // applied to a copy of the current policy
  bool loosens;
};

void PrintTo(const LooseningCase& c, std::ostream* os) { *os << c.name; }

class LooseningTest : public ::testing::TestWithParam<LooseningCase> {};

TEST_P(LooseningTest, Judged) {
  const LooseningCase& c = GetParam();
  ProtectionPolicy current;
  c.current(current);
  ProtectionPolicy proposed = current;
  c.proposed(proposed);
  EXPECT_EQ(ProtectionPolicy::is_loosening(current, proposed), c.loosens);
}

void nothing(ProtectionPolicy&) {}

INSTANTIATE_TEST_SUITE_P(Table, LooseningTest,
                         ::testing::
                             Values(LooseningCase{"identical", nothing, nothing, false},
                                    LooseningCase{"version_only", nothing,
                                                  [](ProtectionPolicy& p) { p.version = 9; }, false},
                                    LooseningCase{
                                        "lockdown_to_strict",
                                        [](ProtectionPolicy& p) { p.level = ProtectionLevel::kLockdown; },
                                        [](ProtectionPolicy& p) { p.level = ProtectionLevel::kStrict; },
                                        true},
                                    LooseningCase{
                                        "standard_to_lockdown", nothing,
                                        [](ProtectionPolicy& p) { p.level = ProtectionLevel::kLockdown; },
                                        false},
                                    LooseningCase{"lockdown_but_one_hardening_off", nothing,
                                                  [](ProtectionPolicy& p) {
                                                    p.level = ProtectionLevel::kLockdown;
                                                    p.hardening.no_tethering = false;
                                                  },
                                                  true},
                                    LooseningCase{
                                        "hardening_back_on",
                                        [](ProtectionPolicy& p) { p.hardening.no_debugging = false; },
                                        [](ProtectionPolicy& p) { p.hardening.no_debugging = true; }, false},
                                    LooseningCase{"dns_off",
                                                  [](ProtectionPolicy& p) { p.dns.enabled = true; },
                                                  [](ProtectionPolicy& p) { p.dns.enabled = false; }, true},
                                    LooseningCase{"dns_safe_search_off",
                                                  [](ProtectionPolicy& p) { p.dns.safe_search = true; },
                                                  [](ProtectionPolicy& p) { p.dns.safe_search = false; },
                                                  true},
                                    LooseningCase{
                                        "encrypted_dns_off",
                                        [](ProtectionPolicy& p) { p.dns.block_encrypted_dns = true; },
                                        [](ProtectionPolicy& p) { p.dns.block_encrypted_dns = false; }, true},
                                    LooseningCase{"block_list_reordered",
                                                  [](ProtectionPolicy& p) {
                                                    p.dns.block_domains = {"a.example", "b.example"};
                                                  },
                                                  [](ProtectionPolicy& p) {
                                                    p.dns.block_domains = {"b.example", "a.example"};
                                                  },
                                                  false},
                                    LooseningCase{
                                        "block_list_case_change",
                                        [](ProtectionPolicy& p) { p.dns.block_domains = {"a.example"}; },
                                        [](ProtectionPolicy& p) { p.dns.block_domains = {"A.example"}; },
                                        true},
                                    LooseningCase{
                                        "block_list_one_more",
                                        [](ProtectionPolicy& p) { p.dns.block_domains = {"a.example"}; },
                                        [](ProtectionPolicy& p) {
                                          p.dns.block_domains.push_back("c.example");
                                        },
                                        false},
                                    LooseningCase{"block_list_repeated",
                                                  [](ProtectionPolicy& p) { p.apps.blocked = {"x.exe"}; },
                                                  [](ProtectionPolicy& p) {
                                                    p.apps.blocked = {"x.exe", "x.exe"};
                                                  },
                                                  false},
                                    LooseningCase{"block_list_emptied",
                                                  [](ProtectionPolicy& p) { p.apps.blocked = {"x.exe"}; },
                                                  [](ProtectionPolicy& p) { p.apps.blocked.clear(); }, true},
                                    LooseningCase{
                                        "categories_emptied_while_dns_off",
                                        [](ProtectionPolicy& p) { p.dns.block_categories = {"adult"}; },
                                        [](ProtectionPolicy& p) { p.dns.block_categories.clear(); }, true},
                                    LooseningCase{
                                        "allow_list_from_empty", nothing,
                                        [](ProtectionPolicy& p) { p.dns.allow_domains = {"ok.example"}; },
                                        true},
                                    LooseningCase{
                                        "allow_list_emptied",
                                        [](ProtectionPolicy& p) { p.dns.allow_domains = {"ok.example"}; },
                                        [](ProtectionPolicy& p) { p.dns.allow_domains.clear(); }, false},
                                    LooseningCase{"approved_added", nothing,
                                                  [](ProtectionPolicy& p) { p.apps.approved = {"game.exe"}; },
                                                  true},
                                    LooseningCase{"protected_reordered",
                                                  [](ProtectionPolicy& p) {
                                                    p.apps.protected_ = {"a.exe", "b.exe"};
                                                  },
                                                  [](ProtectionPolicy& p) {
                                                    p.apps.protected_ = {"b.exe", "a.exe"};
                                                  },
                                                  true},
                                    LooseningCase{"protected_removed",
                                                  [](ProtectionPolicy& p) { p.apps.protected_ = {"a.exe"}; },
                                                  [](ProtectionPolicy& p) { p.apps.protected_.clear(); },
                                                  true},
                                    LooseningCase{"protected_added", nothing,
                                                  [](ProtectionPolicy& p) { p.apps.protected_ = {"a.exe"}; },
                                                  true},
                                    LooseningCase{"hold_new_off",
                                                  [](ProtectionPolicy& p) { p.apps.hold_new = true; },
                                                  [](ProtectionPolicy& p) { p.apps.hold_new = false; }, true},
                                    LooseningCase{"browser_flag_off",
                                                  [](ProtectionPolicy& p) {
                                                    p.browsers.block_unmanaged_browsers = true;
                                                  },
                                                  [](ProtectionPolicy& p) {
                                                    p.browsers.block_unmanaged_browsers = false;
                                                  },
                                                  true},
                                    LooseningCase{"hold_when_blind_off",
                                                  [](ProtectionPolicy& p) { p.hold_when_blind = true; },
                                                  [](ProtectionPolicy& p) { p.hold_when_blind = false; },
                                                  true},
                                    LooseningCase{
                                        "grace_18_to_19", nothing,
                                        [](ProtectionPolicy& p) { p.blind_grace_secs = 19; }, true},
                                    LooseningCase{"grace_18_to_5", nothing,
                                                  [](ProtectionPolicy& p) { p.blind_grace_secs = 5; }, false},
                                    LooseningCase{"tighter_dns_does_not_offset", nothing,
                                                  [](ProtectionPolicy& p) {
                                                    p.dns.enabled = true;
                                                    p.blind_grace_secs = 60;
                                                  },
                                                  true}),
                         [](const ::testing::TestParamInfo<LooseningCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace selk::vantle
