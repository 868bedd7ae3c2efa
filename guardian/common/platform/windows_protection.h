// Making Windows match a protection policy: the system DNS settings and the resolver firewall
// rules, the browser policies, the folder and service permissions, the Safe Mode registration, and
// the items that say what each protection amounts to, in their fixed order. Safe to call again
// with the same policy: protections a policy no longer asks for are turned off.
//
// The folder lock never touches the state folder on release: it is private from its creation and
// holds the secrets; a release gives only the program, app and log folders and the service their
// normal permissions back, which is all an installer needs.
//
// Thread: one call at a time, under the guardian state's ProtectionWork lock (platform.h).
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "guardian/common/platform/browser_policies.h"
#include "guardian/common/platform/firewall_rules.h"
#include "guardian/common/platform/system_dns.h"
#include "guardian/common/platform/tool_run.h"
#include "guardian/common/service_control.h"
#include "guardian/common/state/tamper.h"
#include "vantle/config/protection_policy.h"
#include "vantle/records/protection_report.h"

namespace selk::guardian {

inline constexpr std::string_view kHardenedServiceSddl =
    "D:(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;SY)(A;;CCLCSWRPLOCRRC;;;BA)(A;;CCLCSWLOCRRC;;;IU)(A;;CCLCSWLOCRRC;;;"
    "SU)";
inline constexpr std::string_view kDefaultServiceSddl =
    "D:(A;;CCLCSWRPWPDTLOCRRC;;;SY)(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;BA)(A;;CCLCSWLOCRRC;;;IU)(A;;"
    "CCLCSWLOCRRC;;;SU)";
// The service's key below HKEY_LOCAL_MACHINE and its Start value for an automatic start.
inline constexpr std::string_view kServiceKey = "SYSTEM\\CurrentControlSet\\Services\\SelkGuardian";
inline constexpr uint32_t kServiceAutoStart = 2;
inline constexpr std::string_view kResolverCutOff =
    "the firewall rules also blocked the guardian's own resolver; taken off";

struct ProtectionSetup {
  std::string program_dir, app_dir, state_dir, logs_dir;
  bool dev_run = false;
  // Sets the guardian service's DACL from SDDL (the service host's); failures as text.
  std::function<base::Status(std::string_view sddl)> set_service_sddl;
  // Whether an upgrade announced by the installer is in progress now.
  std::function<bool()> upgrade_in_progress;
  uint16_t probe_port = 53;  // the upstream probe's port; tests use their own
  // The service's current DACL as SDDL; none when it cannot be read.
  std::function<std::optional<std::string>()> read_service_sddl;
  // The guardian's and the app's program files, looked for by the repair.
  std::string guardian_exe, app_exe;
  // Whether one of the upstreams answers (tests); unset: probe_upstreams on `probe_port`.
  std::function<bool(const std::vector<base::net::IpAddress>&)> probe;
};

class WindowsProtection {
 public:
  WindowsProtection(const SystemTools& tools, WindowsSystem& system, SystemDns& dns, FirewallRules& firewall,
                    BrowserPolicies& browsers, ProtectionSetup setup)
      : tools_(tools),
        system_(system),
        dns_(dns),
        firewall_(firewall),
        browsers_(browsers),
        setup_(std::move(setup)) {}

  // Appends one item per protection, in the order dns.system_settings, dns.block_other_resolvers,
  // dns.block_encrypted, the browser items, hardening.block_uninstall, hardening.no_safe_boot,
  // hardening.admin_settings, hardening.no_debugging, apps; never fails as a whole.
  void apply_protection(const vantle::ProtectionPolicy& policy, std::vector<vantle::AppliedItem>& items);

  // Lock: the system account owns each existing program, app, state and log folder and holds the
  // table's grants and no other explicit entry (each other trustee's removed); release: the program, app and
  // log folders reset to what they inherit. Then the service's descriptor (hardened or default; only recorded
  // in a development run that is not dry). Errors joined by "; ".
  [[nodiscard]] base::Status set_folder_acls(bool lock);
  // Both Safe Mode keys written (a failure of the first does not stop the second) or deleted
  // (failures ignored, always ok).
  [[nodiscard]] base::Status set_safe_mode_registration(bool register_keys);

  // Puts back what someone changed of what the last application put in place: re-points adapters,
  // re-applies the firewall rules, rewrites browser values and Safe Mode keys, locks the folders and
  // the service again; one event per change found (`now_ms` their time). Nothing in a development
  // run. A missing program file is reported once, and again only after it was seen present; other
  // trustees' entries on a locked folder, inheritance switched back on or no DACL at all, are put
  // right by locking again, reported once per distinct set of them. A service Start value other
  // than 2 (automatic) is written back as 2, reported once per distinct value seen.
  // Firewall rules the policy wants but that are not in force (taken off after a failed probe)
  // return once an upstream answers and still answers through them: logged "the DNS firewall rules
  // are back in force", no event, and the report is outdated (take_report_outdated).
  std::vector<TamperEvent> check_and_repair(const vantle::ProtectionPolicy& policy, int64_t now_ms);

  // True once after a repair changed what the last apply_protection reported; the caller rebuilds
  // its report.
  bool take_report_outdated();

  // Takes every protection away: adapters restored, rules removed, browser values deleted (and
  // browser-policies.json emptied), Safe Mode keys deleted, the shield stopped, permissions
  // released; then the service is deleted ("DeleteService SelkGuardian" recorded; in a dry run only
  // logged). Only the deletion's failure is returned.
  [[nodiscard]] base::Status uninstall(const std::function<void()>& stop_shield,
                                       const std::function<base::Status()>& delete_service);
  // The folders and the service back to their normal permissions, for an installer's upgrade.
  [[nodiscard]] base::Status release_acls();

  bool dns_applied() const { return dns_applied_; }
  bool acls_locked() const { return acls_locked_; }
  bool safe_boot_registered() const { return safe_boot_registered_; }

 private:
  // A folder of the lock: the grants it holds when locked, and whether a release resets it.
  struct LockedFolder {
    const std::string* path;
    std::vector<std::string> grants;  // icacls grant texts, "*{sid}:{rights}"
    bool released;                    // the state folder stays private
  };
  std::vector<LockedFolder> lock_table() const;
  // The trustees of explicit entries on the folder that its grants do not name.
  std::vector<std::string> foreign_trustees(const LockedFolder& folder);

  void apply_dns(const vantle::DnsFilter& dns, std::vector<vantle::AppliedItem>& items);

  // The events one check_and_repair pass finds, each at the pass's time.
  struct Repairs {
    int64_t now_ms;
    std::vector<TamperEvent> events;
    void add(TamperKind kind, const std::string& detail, bool repaired);
  };
  // The checks of check_and_repair, in their order; each puts back what it finds changed and
  // adds its events to `found`.
  // Connected adapters not pointed at the resolver are pointed again (the pointed set grows).
  void check_adapters(Repairs& found);
  // The firewall rules in force, restored when removed; rules taken off return once an upstream
  // answers through them. Nothing in a dry run.
  void check_firewall(const vantle::DnsFilter& dns, Repairs& found);
  // Browser values written by the last application, written again where they differ.
  void check_browser_values(Repairs& found);
  // The Safe Mode keys, registered again where removed.
  void check_safe_boot(Repairs& found);
  // The folder lock taken again when lost, then the service's descriptor, the folders' entries,
  // the service's start type and the program files.
  void check_uninstall_protection(Repairs& found);
  void check_service_dacl(Repairs& found);   // reads and sets service_sddl_seen_
  void check_folder_acls(Repairs& found);    // reads and sets folder_acl_seen_
  void check_service_start(Repairs& found);  // reads and sets service_start_seen_
  void check_program_files(Repairs& found);  // reads and sets missing_reported_
  std::string dry_suffix() const { return tools_.runner().dry_run() ? " (dry run)" : ""; }

  const SystemTools& tools_;
  WindowsSystem& system_;
  SystemDns& dns_;
  FirewallRules& firewall_;
  BrowserPolicies& browsers_;
  const ProtectionSetup setup_;
  // Whether one of the upstreams answers the probe.
  bool upstreams_answer();

  bool dns_applied_ = false;
  bool rules_wanted_ = false;  // the last applied policy filters DNS, so it wants the firewall rules
  bool report_outdated_ = false;
  bool acls_locked_ = false;
  bool safe_boot_registered_ = false;
  std::optional<std::string> service_sddl_seen_;
  std::optional<std::string> folder_acl_seen_;  // the foreign entries last reported
  // The service's Start value last reported as changed (none inside: missing or unreadable).
  std::optional<std::optional<uint32_t>> service_start_seen_;
  std::set<std::string> missing_reported_;
};

}  // namespace selk::guardian
