#include "guardian/common/platform/windows_protection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>

#include "base/files.h"
#include "base/path.h"
#include "base/testing/temp_dir.h"
#include "guardian/testing/fake_windows_system.h"

namespace selk::guardian {
namespace {

using testing::FakeWindowsSystem;

using base::net::IpAddress;
using vantle::Applied;
using vantle::AppliedItem;
using vantle::ProtectionPolicy;

ProtectionPolicy nothing_on() {
  ProtectionPolicy p;
  p.hardening = vantle::Hardening{false, false, false, false, false, false, false, false, false, false};
  return p;
}

// The platform's parts over a fake runner (each run's tool and arguments), registry and folders.
class WindowsProtectionTest : public ::testing::Test {
 protected:
  void build(bool dry, bool dev_run = false) {
    launcher_ = [this](const base::ProcessSpec& spec) -> base::Result<base::ProcessOutcome> {
      std::string line = spec.program.substr(spec.program.rfind('\\') + 1);
      for (const std::string& a : spec.args) line += " " + a;
      ran.push_back(line);
      if (!fail_containing.empty() && line.find(fail_containing) != std::string::npos) {
        return base::ProcessOutcome{1, "denied", ""};
      }
      return base::ProcessOutcome{0, line.starts_with("powershell") ? "selk-firewall:ok" : "", ""};
    };
    tools_ = std::make_unique<SystemTools>(dry ? ToolRunner::new_dry_runner() : ToolRunner::new_tool_runner(),
                                           launcher_, "C:\\Windows");
    dns_ = std::make_unique<SystemDns>(*tools_, system, state());
    firewall_ = std::make_unique<FirewallRules>(*tools_, system, base::join_path(program(), "firewall.ps1"));
    browsers_ = std::make_unique<BrowserPolicies>(*tools_, state(), std::vector<std::string>{});
    ProtectionSetup setup{program(),
                          base::join_path(dir.path(), "app"),
                          state(),
                          logs(),
                          dev_run,
                          [this](std::string_view sddl) {
                            sddl_set.emplace_back(sddl);
                            return base::ok_status();
                          },
                          [this] { return upgrading; },
                          9};
    protection_ = std::make_unique<WindowsProtection>(*tools_, system, *dns_, *firewall_, *browsers_, setup);
  }
  std::string program() { return base::join_path(dir.path(), "program"); }
  std::string state() { return base::join_path(dir.path(), "state"); }
  std::string logs() { return base::join_path(dir.path(), "logs"); }
  std::vector<AppliedItem> apply(const ProtectionPolicy& p) {
    std::vector<AppliedItem> items;
    ::testing::internal::CaptureStderr();
    protection_->apply_protection(p, items);
    (void)::testing::internal::GetCapturedStderr();
    return items;
  }

  base::testing::TempDir dir;
  FakeWindowsSystem system;
  std::vector<std::string> ran, sddl_set;
  std::string fail_containing;
  bool upgrading = false;
  ProcessLauncher launcher_;
  std::unique_ptr<SystemTools> tools_;
  std::unique_ptr<SystemDns> dns_;
  std::unique_ptr<FirewallRules> firewall_;
  std::unique_ptr<BrowserPolicies> browsers_;
  std::unique_ptr<WindowsProtection> protection_;
};

TEST_F(WindowsProtectionTest, EverythingOffGivesTheThreeDnsItemsAndThePolicies) {
  build(false);
  EXPECT_EQ(apply(nothing_on()), (std::vector<AppliedItem>{{"dns.system_settings", Applied::kOff, ""},
                                                           {"dns.block_other_resolvers", Applied::kOff, ""},
                                                           {"dns.block_encrypted", Applied::kOff, ""},
                                                           {"browser.policies", Applied::kOff, ""}}));
  EXPECT_TRUE(ran.empty());
}

TEST_F(WindowsProtectionTest, DnsOnInADryRunWithEveryAdapterOnLoopback) {
  system.adapters = {
      {"{11111111-2222-3333-4444-555555555555}", "Wi-Fi", {*IpAddress::parse("127.0.0.1")}, 3, 71, true}};
  build(true);
  ProtectionPolicy p = nothing_on();
  p.dns.enabled = true;
  p.dns.block_encrypted_dns = true;
  const std::vector<AppliedItem> items = apply(p);
  ASSERT_GE(items.size(), 3u);
  EXPECT_EQ(items[0],
            (AppliedItem{"dns.system_settings", Applied::kOn, "every adapter uses 127.0.0.1 (dry run)"}));
  EXPECT_EQ(items[1], (AppliedItem{"dns.block_other_resolvers", Applied::kOn,
                                   "Windows Firewall group 'Selk DNS' (dry run)"}));
  EXPECT_EQ(items[2],
            (AppliedItem{"dns.block_encrypted", Applied::kOn, "known DoH/DoT resolvers refused (dry run)"}));
  EXPECT_TRUE(ran.empty());
  EXPECT_TRUE(protection_->dns_applied());
  EXPECT_EQ(dns_->pointed_adapters().size(), 1u);
}

TEST_F(WindowsProtectionTest, AnAdapterWithoutServersIsPointedAndAnUnreachableUpstreamTakesTheRulesOff) {
  system.adapters = {{"{11111111-2222-3333-4444-555555555555}", "Ethernet", {}, 5, 6, true}};
  build(false);
  ProtectionPolicy p = nothing_on();
  p.dns.enabled = true;
  // No upstream at all: the probe is skipped and the rules stay.
  std::vector<AppliedItem> items = apply(p);
  EXPECT_EQ(items[0], (AppliedItem{"dns.system_settings", Applied::kOn, "set on Ethernet"}));
  EXPECT_EQ(items[1],
            (AppliedItem{"dns.block_other_resolvers", Applied::kOn, "Windows Firewall group 'Selk DNS'"}));
  EXPECT_EQ(items[2], (AppliedItem{"dns.block_encrypted", Applied::kOff, ""}));
  EXPECT_EQ(firewall_->in_force().size(), 2u);

  // An upstream that never answers (the probe asks port 9 of it).
  system.adapters[0].dns_servers = {*IpAddress::parse("127.0.0.1"), *IpAddress::parse("192.0.2.1")};
  items = apply(p);
  EXPECT_EQ(items[1],
            (AppliedItem{"dns.block_other_resolvers", Applied::kFailed, std::string(kResolverCutOff)}));
  EXPECT_TRUE(firewall_->in_force().empty());

  // Turning DNS off restores the adapter and removes the rules.
  ran.clear();
  items = apply(nothing_on());
  EXPECT_EQ(items[0], (AppliedItem{"dns.system_settings", Applied::kOff, ""}));
  EXPECT_FALSE(protection_->dns_applied());
  EXPECT_NE(std::find(ran.begin(), ran.end(), "ipconfig.exe /flushdns"), ran.end());
  EXPECT_TRUE(ran.back().starts_with("powershell.exe")) << ran.back();
}

TEST_F(WindowsProtectionTest, HardeningItemsByLevelAndFlags) {
  build(false);
  ProtectionPolicy p = nothing_on();
  p.hardening.no_add_user = true;
  p.hardening.no_debugging = true;
  p.hardening.no_factory_reset = true;
  p.hardening.no_tethering = true;
  p.apps.hold_new = true;
  p.level = vantle::ProtectionLevel::kStrict;
  std::vector<AppliedItem> items = apply(p);
  ASSERT_EQ(items.size(), 7u);
  EXPECT_EQ(items[4], (AppliedItem{"hardening.admin_settings", Applied::kUnsupported,
                                   "accounts, date & time and VPN stay with administrators until Lockdown"}));
  EXPECT_EQ(items[5], (AppliedItem{"hardening.no_debugging", Applied::kUnsupported,
                                   "debuggers need an administrator (Lockdown removes it)"}));
  EXPECT_EQ(items[6],
            (AppliedItem{"apps", Applied::kUnsupported,
                         "on desktop the Vantle app enforces app rules (it covers a blocked app)"}));
  p.level = vantle::ProtectionLevel::kLockdown;
  EXPECT_EQ(apply(p)[4], (AppliedItem{"hardening.admin_settings", Applied::kOn,
                                      "the person is a standard user (Lockdown)"}));
}

TEST_F(WindowsProtectionTest, FolderLockOwnerThenGrantsAndAReleaseThatLeavesTheStateFolder) {
  for (const std::string& d : {program(), state(), logs()}) std::filesystem::create_directories(d);
  build(false);
  ProtectionPolicy p = nothing_on();
  p.hardening.block_uninstall = true;
  std::vector<AppliedItem> items = apply(p);
  EXPECT_EQ(
      items.back(),
      (AppliedItem{"hardening.block_uninstall", Applied::kOn,
                   "Selk's folders and service are SYSTEM's; administrators cannot stop or remove them"}));
  EXPECT_EQ(ran, (std::vector<std::string>{
                     "icacls.exe " + program() + " /setowner *S-1-5-18 /T /C /Q",
                     "icacls.exe " + program() +
                         " /inheritance:r /grant:r *S-1-5-18:(OI)(CI)F *S-1-5-32-544:(OI)(CI)RX "
                         "*S-1-5-32-545:(OI)(CI)RX /C /Q",
                     "icacls.exe " + state() + " /setowner *S-1-5-18 /T /C /Q",
                     "icacls.exe " + state() + " /inheritance:r /grant:r *S-1-5-18:(OI)(CI)F /C /Q",
                     "icacls.exe " + logs() + " /setowner *S-1-5-18 /T /C /Q",
                     "icacls.exe " + logs() +
                         " /inheritance:r /grant:r *S-1-5-18:(OI)(CI)F *S-1-5-32-544:(OI)(CI)RX /C /Q"}));
  EXPECT_EQ(sddl_set, std::vector<std::string>{std::string(kHardenedServiceSddl)});
  EXPECT_TRUE(protection_->acls_locked());

  upgrading = true;
  ran.clear();
  EXPECT_EQ(apply(p).back(), (AppliedItem{"hardening.block_uninstall", Applied::kOff,
                                          "an upgrade is in progress; locked again when it ends"}));
  EXPECT_TRUE(ran.empty());

  upgrading = false;
  p.hardening.block_uninstall = false;
  items = apply(p);
  EXPECT_EQ(items.back(), (AppliedItem{"hardening.block_uninstall", Applied::kOff, ""}));
  EXPECT_EQ(ran, (std::vector<std::string>{"icacls.exe " + program() + " /reset /T /C /Q",
                                           "icacls.exe " + logs() + " /reset /T /C /Q"}));
  EXPECT_EQ(sddl_set.back(), std::string(kDefaultServiceSddl));
  ran.clear();
  apply(p);
  EXPECT_TRUE(ran.empty()) << "released once";
}

TEST_F(WindowsProtectionTest, TheLockRemovesEveryOtherTrusteesExplicitEntries) {
  for (const std::string& d : {program(), state()}) std::filesystem::create_directories(d);
  // A user's and Everyone's entries (one of them twice) beside the table's; the administrators'
  // entry is the table's on the program folder but not on the state folder.
  system.set_trustees(program(), {"S-1-5-18", "S-1-5-32-544", "S-1-5-21-1-2-3-1001", "S-1-1-0", "S-1-1-0"});
  system.set_trustees(state(), {"S-1-5-18", "S-1-5-32-544"});
  build(false);
  ProtectionPolicy p = nothing_on();
  p.hardening.block_uninstall = true;
  apply(p);
  EXPECT_EQ(ran, (std::vector<std::string>{
                     "icacls.exe " + program() + " /setowner *S-1-5-18 /T /C /Q",
                     "icacls.exe " + program() +
                         " /inheritance:r /grant:r *S-1-5-18:(OI)(CI)F *S-1-5-32-544:(OI)(CI)RX "
                         "*S-1-5-32-545:(OI)(CI)RX /C /Q",
                     "icacls.exe " + program() + " /remove:g *S-1-5-21-1-2-3-1001",
                     "icacls.exe " + program() + " /remove:g *S-1-1-0",
                     "icacls.exe " + state() + " /setowner *S-1-5-18 /T /C /Q",
                     "icacls.exe " + state() + " /inheritance:r /grant:r *S-1-5-18:(OI)(CI)F /C /Q",
                     "icacls.exe " + state() + " /remove:g *S-1-5-32-544"}));
  EXPECT_TRUE(protection_->acls_locked());

  // A removal that fails fails the lock, with the tool's text.
  fail_containing = "/remove:g *S-1-1-0";
  EXPECT_EQ(apply(p).back(), (AppliedItem{"hardening.block_uninstall", Applied::kFailed,
                                          "C:\\Windows\\System32\\icacls.exe exited exit code: 1: denied"}));
  EXPECT_FALSE(protection_->acls_locked());
}

TEST_F(WindowsProtectionTest, ADevelopmentRunLeavesTheServiceAloneAndAFailedGrantIsReported) {
  std::filesystem::create_directories(logs());
  build(false, true);
  fail_containing = "/grant:r";
  base::Status locked = protection_->set_folder_acls(true);
  ASSERT_FALSE(locked.ok());
  EXPECT_EQ(locked.error().message(), "C:\\Windows\\System32\\icacls.exe exited exit code: 1: denied");
  EXPECT_TRUE(sddl_set.empty());
  EXPECT_FALSE(protection_->acls_locked());
}

TEST_F(WindowsProtectionTest, SafeModeRegistrationWritesBothKeysAlthoughTheFirstFails) {
  build(false);
  fail_containing = "Minimal";
  ProtectionPolicy p = nothing_on();
  p.hardening.no_safe_boot = true;
  std::vector<AppliedItem> items = apply(p);
  EXPECT_EQ(items.back().id, "hardening.no_safe_boot");
  EXPECT_EQ(items.back().state, Applied::kFailed);
  EXPECT_EQ(ran, (std::vector<std::string>{
                     "reg.exe add HKLM\\SYSTEM\\CurrentControlSet\\Control\\SafeBoot\\Minimal\\SelkGuardian "
                     "/ve /t REG_SZ /d "
                     "Service /f",
                     "reg.exe add HKLM\\SYSTEM\\CurrentControlSet\\Control\\SafeBoot\\Network\\SelkGuardian "
                     "/ve /t REG_SZ /d "
                     "Service /f"}));
  fail_containing.clear();
  EXPECT_EQ(apply(p).back(),
            (AppliedItem{"hardening.no_safe_boot", Applied::kOn, "the guardian starts in Safe Mode too"}));
  ran.clear();
  p.hardening.no_safe_boot = false;
  items = apply(p);
  EXPECT_NE(items.back().id, "hardening.no_safe_boot");
  EXPECT_EQ(ran.size(), 2u);
  EXPECT_TRUE(
      ran[0].starts_with("reg.exe delete HKLM\\SYSTEM\\CurrentControlSet\\Control\\SafeBoot\\Minimal"));
}

}  // namespace
}  // namespace selk::guardian

namespace selk::guardian {
namespace {

TEST(ServiceDaclMatchesTest, SameEntriesInAnyOrder) {
  EXPECT_TRUE(service_dacl_matches(kHardenedServiceSddl, kHardenedServiceSddl));
  EXPECT_TRUE(
      service_dacl_matches("D:(A;;CCLCSWLOCRRC;;;SU)(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;SY)(A;;CCLCSWRPLOCRRC;;;"
                           "BA)(A;;CCLCSWLOCRRC;;;IU)",
                           kHardenedServiceSddl));
  EXPECT_FALSE(service_dacl_matches(kDefaultServiceSddl, kHardenedServiceSddl));
  EXPECT_FALSE(service_dacl_matches("", kHardenedServiceSddl));
}

// A registry that reg.exe commands of the fake runner change, for the repair's drift scenario.
class DriftTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(base::join_path(dir.path(), "state"));
    guardian_exe = base::join_path(dir.path(), "selk-guardian.exe");
    app_exe = base::join_path(dir.path(), "selk-app.exe");
    ASSERT_TRUE(base::write_file_atomically(guardian_exe, "MZ").ok());
    ASSERT_TRUE(base::write_file_atomically(app_exe, "MZ").ok());
    system.dwords[{std::string(kServiceKey), "Start"}] = kServiceAutoStart;
    launcher_ = [this](const base::ProcessSpec& spec) -> base::Result<base::ProcessOutcome> {
      const std::vector<std::string>& a = spec.args;
      const std::string tool = spec.program.substr(spec.program.rfind('\\') + 1);
      ran.push_back(tool);
      if (tool == "reg.exe" && a.size() >= 2) {
        const std::string key = a[1].substr(5);  // after "HKLM\"
        if (a[0] == "add" && a[2] == "/ve") system.strings[{key, ""}] = a[6];
        if (a[0] == "add" && a[2] == "/v" && a[5] == "REG_DWORD")
          system.dwords[{key, a[3]}] = std::stoul(a[7]);
        if (a[0] == "add" && a[2] == "/v" && a[5] == "REG_SZ") system.strings[{key, a[3]}] = a[7];
        if (a[0] == "delete" && a.size() == 3) system.strings.erase({key, ""});
      }
      return base::ProcessOutcome{0, tool == "powershell.exe" ? "selk-firewall:ok" : "", ""};
    };
    tools_ = std::make_unique<SystemTools>(ToolRunner::new_tool_runner(), launcher_, "C:\\Windows");
    const std::string state = base::join_path(dir.path(), "state");
    dns_ = std::make_unique<SystemDns>(*tools_, system, state);
    firewall_ = std::make_unique<FirewallRules>(*tools_, system, base::join_path(dir.path(), "firewall.ps1"));
    browsers_ = std::make_unique<BrowserPolicies>(*tools_, state, std::vector<std::string>{});
    ProtectionSetup setup{dir.path(),
                          "",
                          state,
                          "",
                          false,
                          [this](std::string_view sddl) {
                            service_sddl = std::string(sddl);
                            return base::ok_status();
                          },
                          [] { return false; },
                          9,
                          [this] { return std::optional<std::string>(service_sddl); },
                          guardian_exe,
                          app_exe,
                          [this](const std::vector<base::net::IpAddress>&) {
                            if (probe_answers.empty()) return false;
                            const bool answer = probe_answers.front();
                            probe_answers.pop_front();
                            return answer;
                          }};
    protection_ = std::make_unique<WindowsProtection>(*tools_, system, *dns_, *firewall_, *browsers_, setup);
  }

  base::testing::TempDir dir;
  FakeWindowsSystem system;
  // The probe's answers, one per probe; false once they are used up.
  std::deque<bool> probe_answers;
  std::vector<std::string> ran;
  std::string service_sddl = std::string(kDefaultServiceSddl);
  std::string guardian_exe, app_exe;
  ProcessLauncher launcher_;
  std::unique_ptr<SystemTools> tools_;
  std::unique_ptr<SystemDns> dns_;
  std::unique_ptr<FirewallRules> firewall_;
  std::unique_ptr<BrowserPolicies> browsers_;
  std::unique_ptr<WindowsProtection> protection_;
};

std::vector<std::string> described(const std::vector<TamperEvent>& events) {
  std::vector<std::string> out;
  for (const TamperEvent& e : events) {
    out.push_back(std::string(tamper_kind_str(e.kind)) + " " + e.detail + (e.repaired ? " [repaired]" : "") +
                  " @" + std::to_string(e.at_ms));
  }
  return out;
}

TEST_F(DriftTest, ARepairPassReportsWhatChangedAndTheNextOnlyWhatIsStillWrong) {
  system.adapters = {{"{11111111-2222-3333-4444-555555555555}", "Wi-Fi", {}, 3, 71, true}};
  ProtectionPolicy policy = nothing_on();
  policy.dns.enabled = true;
  policy.browsers.block_private = true;
  policy.hardening.no_safe_boot = true;
  policy.hardening.block_uninstall = true;
  std::vector<AppliedItem> items;
  probe_answers = {true};
  ::testing::internal::CaptureStderr();
  protection_->apply_protection(policy, items);
  (void)::testing::internal::GetCapturedStderr();
  ASSERT_EQ(firewall_->in_force().size(), 2u);
  EXPECT_EQ(service_sddl, kHardenedServiceSddl);
  // What the system looks like once the changes took effect.
  system.adapters[0].dns_servers = {base::net::IpAddress::v4_loopback()};
  const std::string rules(kFirewallRulesKey);
  system.strings[{rules, "SelkDNS-UDP"}] = "Active=TRUE";
  system.strings[{rules, "SelkDNS-TCP"}] = "Active=TRUE";
  EXPECT_TRUE(protection_->check_and_repair(policy, 1).empty()) << "nothing changed";

  // The drift.
  system.adapters[0].dns_servers = {*base::net::IpAddress::parse("10.0.0.1"),
                                    *base::net::IpAddress::parse("10.0.0.2")};
  system.strings.erase({rules, "SelkDNS-TCP"});
  system.dwords[{"SOFTWARE\\Policies\\Google\\Chrome", "IncognitoModeAvailability"}] = 0;
  system.strings.erase({safe_boot_keys()[1], ""});
  service_sddl = "D:(A;;GA;;;WD)";
  system.set_trustees(dir.path(), {"S-1-5-18", "S-1-5-32-544", "S-1-5-32-545", "S-1-1-0"});
  ASSERT_TRUE(base::remove_file(app_exe).ok());
  ran.clear();
  EXPECT_EQ(described(protection_->check_and_repair(policy, 7)),
            (std::vector<std::string>{
                "dns_changed DNS on Wi-Fi was changed to 10.0.0.1, 10.0.0.2; set back [repaired] @7",
                "network_bypass the DNS firewall rules were removed or the firewall was turned off; restored "
                "[repaired] @7",
                "files_modified browser policy "
                "HKLM\\SOFTWARE\\Policies\\Google\\Chrome\\IncognitoModeAvailability was "
                "changed; restored [repaired] @7",
                "files_modified the Safe Mode registration was removed; restored [repaired] @7",
                "files_modified the guardian service's permissions were changed; restored [repaired] @7",
                "files_modified the guardian's folder permissions were changed; restored [repaired] @7",
                "files_modified " + app_exe + " was deleted @7"}));
  EXPECT_EQ(service_sddl, kHardenedServiceSddl);
  EXPECT_EQ(std::count(ran.begin(), ran.end(), "icacls.exe"), 2 * 2 + 1)
      << "both folders locked again, one removal";

  // The adapter, the rule and the folder entry are still wrong here (the fakes do not follow
  // netsh, PowerShell or icacls); the value, the key and the descriptor were put back; the
  // missing file and the same folder entry are not reported again.
  service_sddl = "D:(A;;GA;;;WD)";
  EXPECT_EQ(described(protection_->check_and_repair(policy, 8)),
            (std::vector<std::string>{
                "dns_changed DNS on Wi-Fi was changed to 10.0.0.1, 10.0.0.2; set back [repaired] @8",
                "network_bypass the DNS firewall rules were removed or the firewall was turned off; restored "
                "[repaired] @8"}));
  EXPECT_EQ(service_sddl, kHardenedServiceSddl) << "set again without a second report";

  // The file comes back and goes again: reported again.
  ASSERT_TRUE(base::write_file_atomically(app_exe, "MZ").ok());
  system.folders.clear();
  system.adapters.clear();
  system.strings[{rules, "SelkDNS-TCP"}] = "Active=TRUE";
  EXPECT_TRUE(protection_->check_and_repair(policy, 9).empty());
  ASSERT_TRUE(base::remove_file(app_exe).ok());
  EXPECT_EQ(described(protection_->check_and_repair(policy, 10)),
            (std::vector<std::string>{"files_modified " + app_exe + " was deleted @10"}));
}

TEST_F(DriftTest, ChangesTheExplicitEntriesDoNotShowAreRepairedAndReportedOnce) {
  ProtectionPolicy policy = nothing_on();
  policy.hardening.block_uninstall = true;
  std::vector<AppliedItem> items;
  protection_->apply_protection(policy, items);
  ASSERT_TRUE(protection_->acls_locked());
  system.set_trustees(dir.path(), {"S-1-5-18", "S-1-5-32-544", "S-1-5-32-545"});
  const std::pair<std::string, std::string> start{std::string(kServiceKey), "Start"};
  struct Case {
    std::string name;
    std::function<void()> change, undo;
    std::string event, repair;  // the tool that puts it right
  };
  const std::string folders =
      "files_modified the guardian's folder permissions were changed; restored [repaired]";
  const Case cases[] = {
      {"inheritance switched back on", [&] { system.folders[dir.path()].inherits = true; },
       [&] { system.folders[dir.path()].inherits = false; }, folders, "icacls.exe"},
      {"no DACL at all", [&] { system.folders[dir.path()].null_dacl = true; },
       [&] { system.folders[dir.path()].null_dacl = false; }, folders, "icacls.exe"},
      {"the service disabled", [&] { system.dwords[start] = 4; }, [] {},
       "files_modified the guardian service's start type was changed; restored [repaired]", "reg.exe"},
      {"the service's Start value deleted", [&] { system.dwords.erase(start); }, [] {},
       "files_modified the guardian service's start type was changed; restored [repaired]", "reg.exe"},
  };
  int64_t now = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(protection_->check_and_repair(policy, ++now).empty());
    c.change();
    ran.clear();
    ++now;
    EXPECT_EQ(described(protection_->check_and_repair(policy, now)),
              std::vector<std::string>{c.event + " @" + std::to_string(now)});
    EXPECT_NE(std::find(ran.begin(), ran.end(), c.repair), ran.end());
    // Still wrong (the fake does not follow icacls) or put right: either way not reported again.
    EXPECT_TRUE(protection_->check_and_repair(policy, ++now).empty());
    c.undo();
  }
  EXPECT_EQ(system.dwords[start], kServiceAutoStart);
  // The same change made again after it was put right is reported again.
  system.dwords[start] = 4;
  EXPECT_EQ(protection_->check_and_repair(policy, ++now).size(), 1u);
}

TEST_F(DriftTest, RulesTakenOffAfterAFailedProbeReturnOnceAnUpstreamAnswers) {
  system.adapters = {{"{11111111-2222-3333-4444-555555555555}", "Wi-Fi", {}, 3, 71, true}};
  ProtectionPolicy policy = nothing_on();
  policy.dns.enabled = true;
  std::vector<AppliedItem> items;
  ::testing::internal::CaptureStderr();
  protection_->apply_protection(policy, items);
  (void)::testing::internal::GetCapturedStderr();
  ASSERT_EQ(items[1],
            (AppliedItem{"dns.block_other_resolvers", Applied::kFailed, std::string(kResolverCutOff)}));
  ASSERT_TRUE(firewall_->in_force().empty());
  system.adapters[0].dns_servers = {base::net::IpAddress::v4_loopback()};
  auto powershell_runs = [this] { return std::count(ran.begin(), ran.end(), "powershell.exe"); };

  // Still no answer: nothing is tried.
  ran.clear();
  EXPECT_TRUE(protection_->check_and_repair(policy, 1).empty());
  EXPECT_EQ(powershell_runs(), 0);

  // An answer before the rules but none through them: on and off again, no report change.
  probe_answers = {true, false};
  EXPECT_TRUE(protection_->check_and_repair(policy, 2).empty());
  EXPECT_EQ(powershell_runs(), 2);
  EXPECT_TRUE(firewall_->in_force().empty());
  EXPECT_FALSE(protection_->take_report_outdated());

  // Answers both times: the rules stay, no tamper event, and the report is outdated once.
  probe_answers = {true, true};
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(protection_->check_and_repair(policy, 3).empty());
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("the DNS firewall rules are back in force"), std::string::npos) << log;
  EXPECT_EQ(firewall_->in_force().size(), 2u);
  EXPECT_TRUE(protection_->take_report_outdated());
  EXPECT_FALSE(protection_->take_report_outdated());

  // A policy without DNS filtering wants no rules: they are not brought back.
  policy.dns.enabled = false;
  ::testing::internal::CaptureStderr();
  protection_->apply_protection(policy, items);
  (void)::testing::internal::GetCapturedStderr();
  policy.dns.enabled = true;
  ran.clear();
  probe_answers = {true, true};
  EXPECT_TRUE(protection_->check_and_repair(policy, 4).empty());
  EXPECT_EQ(powershell_runs(), 0);
}

}  // namespace
}  // namespace selk::guardian

namespace selk::guardian {
namespace {

TEST_F(WindowsProtectionTest, UninstallWithNothingAppliedStillRemovesEverythingAndDeletesTheService) {
  for (const std::string& d : {program(), state(), logs()}) std::filesystem::create_directories(d);
  build(false);
  int shields_stopped = 0, deletions = 0;
  base::Status done = protection_->uninstall([&] { ++shields_stopped; },
                                             [&] {
                                               ++deletions;
                                               return base::ok_status();
                                             });
  ASSERT_TRUE(done.ok());
  std::vector<std::string> tools;
  for (const std::string& line : ran) tools.push_back(line.substr(0, line.find(' ')));
  EXPECT_EQ(tools, (std::vector<std::string>{"ipconfig.exe", "powershell.exe", "reg.exe", "reg.exe",
                                             "icacls.exe", "icacls.exe"}));
  EXPECT_EQ(shields_stopped, 1);
  EXPECT_EQ(deletions, 1);
  EXPECT_EQ(sddl_set, std::vector<std::string>{std::string(kDefaultServiceSddl)});
  EXPECT_EQ(*base::read_file(base::join_path(state(), "browser-policies.json")), "[]");

  EXPECT_EQ(
      protection_
          ->uninstall(nullptr, [] { return base::Error("delete SelkGuardian: IO error in winapi call"); })
          .error()
          .message(),
      "delete SelkGuardian: IO error in winapi call");
}

TEST_F(WindowsProtectionTest, ADryRunUninstallOnlyLogsAndReleaseRunsEachTime) {
  std::filesystem::create_directories(program());
  build(true);
  bool deleted = false;
  ::testing::internal::CaptureStderr();
  base::Status done = protection_->uninstall(nullptr, [&] {
    deleted = true;
    return base::ok_status();
  });
  const std::string logged = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(done.ok());
  EXPECT_FALSE(deleted);
  EXPECT_TRUE(ran.empty());
  EXPECT_NE(logged.find("dry-run: DeleteService SelkGuardian"), std::string::npos);
  EXPECT_TRUE(base::path_exists(base::join_path(state(), "browser-policies.json")));

  build(false);
  ASSERT_TRUE(protection_->release_acls().ok());
  ASSERT_TRUE(protection_->release_acls().ok());
  EXPECT_EQ(ran, (std::vector<std::string>{"icacls.exe " + program() + " /reset /T /C /Q",
                                           "icacls.exe " + program() + " /reset /T /C /Q"}));
  EXPECT_FALSE(protection_->acls_locked());
}

}  // namespace
}  // namespace selk::guardian
