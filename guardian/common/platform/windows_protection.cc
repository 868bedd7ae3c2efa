#include "guardian/common/platform/windows_protection.h"

#include <algorithm>
#include <utility>

#include "base/files.h"
#include "guardian/common/cli.h"
#include "guardian/common/platform/reg_commands.h"
#include "guardian/common/state/log.h"

namespace selk::guardian {
namespace {

using vantle::Applied;
using vantle::AppliedItem;

constexpr std::string_view kSystem = "*S-1-5-18";
constexpr std::string_view kAdmins = "*S-1-5-32-544";
constexpr std::string_view kUsers = "*S-1-5-32-545";

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& t : texts) {
    if (!out.empty()) out += "; ";
    out += t;
  }
  return out;
}

std::string full(std::string_view sid) { return std::string(sid) + ":(OI)(CI)F"; }
std::string read_execute(std::string_view sid) { return std::string(sid) + ":(OI)(CI)RX"; }

std::string servers_text(const AdapterInfo& adapter) {
  if (adapter.dns_servers.empty()) return "automatic";
  std::string text;
  for (const base::net::IpAddress& a : adapter.dns_servers) {
    if (!text.empty()) text += ", ";
    text += a.to_string();
  }
  return text;
}

}  // namespace

std::vector<WindowsProtection::LockedFolder> WindowsProtection::lock_table() const {
  return {
      {&setup_.program_dir, {full(kSystem), read_execute(kAdmins), read_execute(kUsers)}, true},
      {&setup_.app_dir, {full(kSystem), read_execute(kAdmins), read_execute(kUsers)}, true},
      {&setup_.state_dir, {full(kSystem)}, false},
      {&setup_.logs_dir, {full(kSystem), read_execute(kAdmins)}, true},
  };
}

std::vector<std::string> WindowsProtection::foreign_trustees(const LockedFolder& folder) {
  std::vector<std::string> foreign;
  std::optional<FolderSecurity> security = system_.folder_security(*folder.path);
  if (!security) return foreign;
  for (const std::string& sid : security->explicit_trustees) {
    const bool granted =
        std::any_of(folder.grants.begin(), folder.grants.end(),
                    [&](const std::string& grant) { return grant.starts_with("*" + sid + ":"); });
    if (!granted && std::find(foreign.begin(), foreign.end(), sid) == foreign.end()) foreign.push_back(sid);
  }
  return foreign;
}

base::Status WindowsProtection::set_folder_acls(bool lock) {
  std::vector<std::string> errors;
  auto run = [&](std::vector<std::string> args) {
    base::Result<std::string> done = tools_.run_system_tool("icacls.exe", args, kLongToolTimeLimitMs);
    if (!done.ok()) errors.push_back(done.error().message());
  };
  for (const LockedFolder& f : lock_table()) {
    if (f.path->empty() || !base::is_directory(*f.path)) continue;
    if (lock) {
      run({*f.path, "/setowner", std::string(kSystem), "/T", "/C", "/Q"});
      std::vector<std::string> grant = {*f.path, "/inheritance:r", "/grant:r"};
      grant.insert(grant.end(), f.grants.begin(), f.grants.end());
      grant.push_back("/C");
      grant.push_back("/Q");
      run(std::move(grant));
      // The grant replaces only the table's own trustees' entries: anyone else's explicit entry
      // would stay and keep its access.
      for (const std::string& sid : foreign_trustees(f)) run({*f.path, "/remove:g", "*" + sid});
    } else if (f.released) {
      run({*f.path, "/reset", "/T", "/C", "/Q"});
    }
  }
  const std::string_view sddl = lock ? kHardenedServiceSddl : kDefaultServiceSddl;
  if (!setup_.dev_run || tools_.runner().dry_run()) {
    const std::string text =
        "SetServiceObjectSecurity " + std::string(kServiceName) + " " + std::string(sddl);
    base::Status set = tools_.runner().run_step(text, [&]() -> base::Status {
      if (!setup_.set_service_sddl)
        return base::Error("the service's permissions cannot be set in this build");
      return setup_.set_service_sddl(sddl);
    });
    if (!set.ok()) errors.push_back(set.error().message());
  }
  acls_locked_ = lock && errors.empty();
  if (errors.empty()) return base::ok_status();
  return base::Error(joined(errors));
}

base::Status WindowsProtection::set_safe_mode_registration(bool register_keys) {
  std::vector<std::string> errors;
  for (const std::string& key : safe_boot_keys()) {
    if (register_keys) {
      base::Result<std::string> done = tools_.run_system_tool("reg.exe", reg_add_safe_boot_args(key));
      if (!done.ok()) errors.push_back(done.error().message());
    } else {
      (void)tools_.run_system_tool("reg.exe", reg_delete_key_args(key));
    }
  }
  safe_boot_registered_ = register_keys && errors.empty();
  if (errors.empty()) return base::ok_status();
  return base::Error(joined(errors));
}

void WindowsProtection::apply_dns(const vantle::DnsFilter& dns, std::vector<AppliedItem>& items) {
  const bool dry = tools_.runner().dry_run();
  rules_wanted_ = dns.enabled;
  if (!dns.enabled) {
    if (dns_applied_ || !dns_.originals().empty()) dns_.restore_system_dns();
    if (dns_applied_ || !firewall_.in_force().empty() || (!dry && firewall_.present())) {
      (void)firewall_.apply(false, false);
    }
    dns_applied_ = false;
    for (const char* id : {"dns.system_settings", "dns.block_other_resolvers", "dns.block_encrypted"}) {
      items.push_back({id, Applied::kOff, ""});
    }
    return;
  }
  std::vector<std::string> changed, errors;
  for (const AdapterInfo& adapter : system_.list_adapters()) {
    if (!is_connected(adapter)) continue;
    if (is_pointed_at_resolver(adapter)) {
      dns_.mark_pointed(adapter.name);
      continue;
    }
    base::Status pointed = dns_.point_adapter_at_resolver(adapter);
    if (pointed.ok()) {
      changed.push_back(adapter.friendly_name);
    } else {
      errors.push_back(adapter.friendly_name + ": " + pointed.error().message());
    }
  }
  if (!errors.empty()) {
    items.push_back({"dns.system_settings", Applied::kFailed, joined(errors)});
  } else if (!changed.empty()) {
    std::string names;
    for (const std::string& n : changed) names += (names.empty() ? "" : ", ") + n;
    items.push_back({"dns.system_settings", Applied::kOn, "set on " + names + dry_suffix()});
  } else {
    items.push_back({"dns.system_settings", Applied::kOn, "every adapter uses 127.0.0.1" + dry_suffix()});
  }
  dns_applied_ = true;

  auto failed_pair = [&](const std::string& text) {
    items.push_back({"dns.block_other_resolvers", Applied::kFailed, text});
    items.push_back(dns.block_encrypted_dns ? AppliedItem{"dns.block_encrypted", Applied::kFailed, text}
                                            : AppliedItem{"dns.block_encrypted", Applied::kOff, ""});
  };
  base::Status rules = firewall_.apply(true, dns.block_encrypted_dns);
  if (!rules.ok()) {
    failed_pair(rules.error().message());
    return;
  }
  if (!dry && !upstreams_answer()) {
    (void)firewall_.apply(false, false);
    log_line(kResolverCutOff);
    failed_pair(std::string(kResolverCutOff));
    return;
  }
  items.push_back({"dns.block_other_resolvers", Applied::kOn,
                   "Windows Firewall group '" + std::string(kFirewallGroup) + "'" + dry_suffix()});
  items.push_back(dns.block_encrypted_dns ? AppliedItem{"dns.block_encrypted", Applied::kOn,
                                                        "known DoH/DoT resolvers refused" + dry_suffix()}
                                          : AppliedItem{"dns.block_encrypted", Applied::kOff, ""});
}

void WindowsProtection::apply_protection(const vantle::ProtectionPolicy& policy,
                                         std::vector<AppliedItem>& items) {
  apply_dns(policy.dns, items);
  browsers_.apply(policy.browsers, items);

  const vantle::Hardening& h = policy.hardening;
  if (h.block_uninstall && setup_.upgrade_in_progress && setup_.upgrade_in_progress()) {
    items.push_back(
        {"hardening.block_uninstall", Applied::kOff, "an upgrade is in progress; locked again when it ends"});
  } else if (h.block_uninstall) {
    base::Status locked = set_folder_acls(true);
    items.push_back(
        locked.ok() ? AppliedItem{"hardening.block_uninstall", Applied::kOn,
                                  "Selk's folders and service are SYSTEM's; administrators cannot stop or "
                                  "remove them" +
                                      dry_suffix()}
                    : AppliedItem{"hardening.block_uninstall", Applied::kFailed, locked.error().message()});
  } else if (acls_locked_) {
    (void)set_folder_acls(false);
    items.push_back({"hardening.block_uninstall", Applied::kOff, ""});
  }

  if (h.no_safe_boot) {
    base::Status registered = set_safe_mode_registration(true);
    items.push_back(registered.ok() ? AppliedItem{"hardening.no_safe_boot", Applied::kOn,
                                                  "the guardian starts in Safe Mode too" + dry_suffix()}
                                    : AppliedItem{"hardening.no_safe_boot", Applied::kFailed,
                                                  registered.error().message()});
  } else if (safe_boot_registered_) {
    (void)set_safe_mode_registration(false);
  }

  if (h.no_add_user || h.no_config_date_time || h.no_config_vpn) {
    items.push_back(
        policy.level == vantle::ProtectionLevel::kLockdown
            ? AppliedItem{"hardening.admin_settings", Applied::kOn,
                          "the person is a standard user (Lockdown)"}
            : AppliedItem{"hardening.admin_settings", Applied::kUnsupported,
                          "accounts, date & time and VPN stay with administrators until Lockdown"});
  }
  if (h.no_debugging) {
    items.push_back({"hardening.no_debugging", Applied::kUnsupported,
                     "debuggers need an administrator (Lockdown removes it)"});
  }
  if (!policy.apps.blocked.empty() || policy.apps.hold_new) {
    items.push_back({"apps", Applied::kUnsupported,
                     "on desktop the Vantle app enforces app rules (it covers a blocked app)"});
  }
}

}  // namespace selk::guardian

namespace selk::guardian {

void WindowsProtection::Repairs::add(TamperKind kind, const std::string& detail, bool repaired) {
  events.push_back(tamper_event(kind, now_ms, detail, repaired));
}

std::vector<TamperEvent> WindowsProtection::check_and_repair(const vantle::ProtectionPolicy& policy,
                                                             int64_t now_ms) {
  Repairs found{now_ms, {}};
  if (setup_.dev_run) return found.events;
  if (policy.dns.enabled) {
    check_adapters(found);
    check_firewall(policy.dns, found);
  }
  check_browser_values(found);
  if (safe_boot_registered_) check_safe_boot(found);
  const bool upgrading = setup_.upgrade_in_progress && setup_.upgrade_in_progress();
  if (policy.hardening.block_uninstall && !upgrading) check_uninstall_protection(found);
  return found.events;
}

void WindowsProtection::check_adapters(Repairs& found) {
  for (const AdapterInfo& adapter : system_.list_adapters()) {
    if (!is_connected(adapter)) continue;
    if (is_pointed_at_resolver(adapter)) {
      dns_.mark_pointed(adapter.name);
      continue;
    }
    const bool was_pointed = dns_.pointed_adapters().contains(adapter.name);
    const std::string servers = servers_text(adapter);
    const bool repointed = dns_.point_adapter_at_resolver(adapter).ok();
    if (was_pointed) {
      found.add(TamperKind::kDnsChanged,
                "DNS on " + adapter.friendly_name + " was changed to " + servers + "; set back", repointed);
    }
  }
}

void WindowsProtection::check_firewall(const vantle::DnsFilter& dns, Repairs& found) {
  if (tools_.runner().dry_run()) return;
  if (!firewall_.in_force().empty() && !firewall_.intact()) {
    const bool restored = firewall_.apply(true, dns.block_encrypted_dns).ok();
    found.add(TamperKind::kNetworkBypass,
              "the DNS firewall rules were removed or the firewall was turned off; restored", restored);
  } else if (rules_wanted_ && firewall_.in_force().empty() && upstreams_answer()) {
    // The rules were taken off (an upstream did not answer through them, or they could not be
    // put in place): once an upstream answers they go back, and come off again if it then does
    // not answer through them. No tamper: nobody changed anything.
    if (firewall_.apply(true, dns.block_encrypted_dns).ok()) {
      if (upstreams_answer()) {
        log_line("the DNS firewall rules are back in force");
        report_outdated_ = true;
      } else {
        (void)firewall_.apply(false, false);
      }
    }
  }
}

void WindowsProtection::check_browser_values(Repairs& found) {
  for (const PolicyEntry& entry : browsers_.written()) {
    bool same = false;
    if (const uint32_t* want = std::get_if<uint32_t>(&entry.value)) {
      same = system_.reg_read_dword(entry.key, entry.name) == *want;
    } else {
      same = system_.reg_read_string(entry.key, entry.name) == std::get<std::string>(entry.value);
    }
    if (same) continue;
    const bool restored = tools_.run_system_tool("reg.exe", reg_add_args(entry)).ok();
    found.add(TamperKind::kFilesModified,
              "browser policy HKLM\\" + entry.key + "\\" + entry.name + " was changed; restored", restored);
  }
}

void WindowsProtection::check_safe_boot(Repairs& found) {
  for (const std::string& key : safe_boot_keys()) {
    if (system_.reg_read_string(key, "") == "Service") continue;
    const bool restored = tools_.run_system_tool("reg.exe", reg_add_safe_boot_args(key)).ok();
    found.add(TamperKind::kFilesModified, "the Safe Mode registration was removed; restored", restored);
  }
}

void WindowsProtection::check_uninstall_protection(Repairs& found) {
  const bool was_locked = acls_locked_;
  if (!was_locked) (void)set_folder_acls(true);
  check_service_dacl(found);
  // After the descriptor check: taking the lock again sets the descriptor too, which would hide a
  // changed one from that check.
  if (was_locked) check_folder_acls(found);
  check_service_start(found);
  check_program_files(found);
}

void WindowsProtection::check_service_dacl(Repairs& found) {
  if (!setup_.read_service_sddl) return;
  const std::optional<std::string> current = setup_.read_service_sddl();
  if (!current || service_dacl_matches(*current, kHardenedServiceSddl)) return;
  const bool restored = setup_.set_service_sddl && setup_.set_service_sddl(kHardenedServiceSddl).ok();
  if (service_sddl_seen_ != current) {
    found.add(TamperKind::kFilesModified, "the guardian service's permissions were changed; restored",
              restored);
    service_sddl_seen_ = current;
  }
}

void WindowsProtection::check_folder_acls(Repairs& found) {
  // Entries of anyone outside the lock table: the lock is taken again, and one change is reported
  // once however many passes it takes to put right.
  std::string foreign;
  for (const LockedFolder& f : lock_table()) {
    if (f.path->empty() || !base::is_directory(*f.path)) continue;
    // Inheritance switched back on lets the parent's entries in; no DACL at all lets everyone in.
    // Neither shows among the explicit entries.
    if (std::optional<FolderSecurity> security = system_.folder_security(*f.path)) {
      if (security->null_dacl) foreign += *f.path + " no DACL\n";
      if (security->inherits) foreign += *f.path + " inherits\n";
    }
    for (const std::string& sid : foreign_trustees(f)) foreign += *f.path + " " + sid + "\n";
  }
  if (foreign.empty()) {
    folder_acl_seen_.reset();
    return;
  }
  const bool restored = set_folder_acls(true).ok();
  if (folder_acl_seen_ != foreign) {
    found.add(TamperKind::kFilesModified, "the guardian's folder permissions were changed; restored",
              restored);
    folder_acl_seen_ = foreign;
  }
}

void WindowsProtection::check_service_start(Repairs& found) {
  // An administrator may not stop or reconfigure the service, but can still edit its registry
  // key: a Start of 4 (disabled) would keep the next boot from starting any guardian.
  const std::optional<uint32_t> start = system_.reg_read_dword(std::string(kServiceKey), "Start");
  if (start == kServiceAutoStart) {
    service_start_seen_.reset();
    return;
  }
  const PolicyEntry entry{std::string(kServiceKey), "Start", kServiceAutoStart};
  const bool restored = tools_.run_system_tool("reg.exe", reg_add_args(entry)).ok();
  if (!service_start_seen_ || *service_start_seen_ != start) {
    found.add(TamperKind::kFilesModified, "the guardian service's start type was changed; restored",
              restored);
    service_start_seen_ = start;
  }
}

void WindowsProtection::check_program_files(Repairs& found) {
  for (const std::string* exe : {&setup_.guardian_exe, &setup_.app_exe}) {
    if (exe->empty()) continue;
    if (base::path_exists(*exe)) {
      missing_reported_.erase(*exe);
    } else if (missing_reported_.insert(*exe).second) {
      // Once per disappearance: every pass would otherwise fill the household's queue.
      found.add(TamperKind::kFilesModified, *exe + " was deleted", false);
    }
  }
}

bool WindowsProtection::upstreams_answer() {
  const std::vector<base::net::IpAddress> upstreams = dns_.original_dns();
  if (setup_.probe) return setup_.probe(upstreams);
  return probe_upstreams(upstreams, setup_.probe_port);
}

bool WindowsProtection::take_report_outdated() { return std::exchange(report_outdated_, false); }

base::Status WindowsProtection::uninstall(const std::function<void()>& stop_shield,
                                          const std::function<base::Status()>& delete_service) {
  dns_.restore_system_dns();
  (void)firewall_.apply(false, false);
  browsers_.remove_all();
  (void)set_safe_mode_registration(false);
  if (stop_shield) stop_shield();
  (void)set_folder_acls(false);
  dns_applied_ = false;
  rules_wanted_ = false;
  return tools_.runner().run_step("DeleteService " + std::string(kServiceName), [&]() -> base::Status {
    if (!delete_service)
      return base::Error("delete " + std::string(kServiceName) + ": IO error in winapi call");
    return delete_service();
  });
}

base::Status WindowsProtection::release_acls() {
  base::Status released = set_folder_acls(false);
  acls_locked_ = false;
  return released;
}

}  // namespace selk::guardian
