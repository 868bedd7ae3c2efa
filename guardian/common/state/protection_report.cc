#include "guardian/common/state/protection_report.h"

#include <iterator>
#include <memory>
#include <mutex>

#include "base/files.h"
#include "base/path.h"
#include "guardian/common/lockdown/lockdown_files.h"
#include "guardian/common/state/log.h"
#include "guardian/common/version.h"
#include "guardian/curated/curated.h"

namespace selk::guardian {
namespace {

using vantle::Applied;
using vantle::AppliedItem;
using vantle::ProtectionLevel;

AppliedItem resolver_item(const GuardianState& state, const vantle::ProtectionPolicy& p,
                          const std::string& label) {
  if (!p.dns.enabled) return AppliedItem{"dns.resolver", Applied::kOff, ""};
  if (state.resolver && state.resolver_running)
    return AppliedItem{"dns.resolver", Applied::kOn, "categories from the " + label};
  return AppliedItem{"dns.resolver", Applied::kFailed, "the local resolver is not listening on port 53"};
}

AppliedItem watchdog_item(const WatchState& watch) {
  return AppliedItem{"watchdog", Applied::kOn,
                     "relaunch after " + std::to_string(watch.silence_ms / 1000) +
                         " s of silence; shield after " + std::to_string(watch.max_relaunches) + " attempts"};
}

AppliedItem admin_transfer_item(bool lockdown_on, ProtectionLevel level) {
  if (lockdown_on) {
    if (level == ProtectionLevel::kLockdown) return AppliedItem{"lockdown.admin_transfer", Applied::kOn, ""};
    return AppliedItem{"lockdown.admin_transfer", Applied::kOn,
                       "still on: turning Lockdown off is its own step (Settings → Protection)"};
  }
  if (level == ProtectionLevel::kLockdown)
    return AppliedItem{"lockdown.admin_transfer", Applied::kNeedsSetup,
                       "Finish turning on Lockdown in Settings → Protection"};
  return AppliedItem{"lockdown.admin_transfer", Applied::kOff, ""};
}

// Only while Lockdown is on and its recovery key file exists.
std::optional<AppliedItem> bitlocker_item(const GuardianState& state, bool lockdown_on) {
  if (!lockdown_on) return std::nullopt;
  const LockdownFiles files = lockdown_files(state.paths.state_dir);
  if (!base::path_exists(files.bitlocker_key)) return std::nullopt;
  if (base::path_exists(files.bitlocker_sealed))
    return AppliedItem{"lockdown.bitlocker", Applied::kOn,
                       "only the household's recovery key opens this disk outside Windows"};
  if (base::path_exists(files.bitlocker_escrowed))
    return AppliedItem{
        "lockdown.bitlocker", Applied::kNeedsSetup,
        "the household holds Selk's BitLocker recovery key; removing the old keys did not finish yet"};
  if (state.seat)
    return AppliedItem{"lockdown.bitlocker", Applied::kNeedsSetup,
                       "storing Selk's BitLocker recovery key with the household"};
  return AppliedItem{
      "lockdown.bitlocker", Applied::kNeedsSetup,
      "connect a household so it can keep this PC's BitLocker recovery key; until then the old "
      "recovery key still opens the disk"};
}

}  // namespace

vantle::ProtectionPolicy dns_paused_policy(const vantle::ProtectionPolicy& policy) {
  vantle::ProtectionPolicy p = policy;
  p.dns.enabled = false;
  p.browsers.disable_browser_dns = false;
  return p;
}

void load_domain_db(GuardianState& state) {
  if (state.domain_db) return;
  const std::string device_file = base::join_path(state.paths.state_dir, kDomainDbFile);
  std::string reason = "no device file";
  if (base::path_exists(device_file)) {
    auto opened = domaindb::DomainDb::open(device_file, std::nullopt);
    if (opened.ok()) {
      state.domain_db = LoadedDomainDb{*opened, std::string(kDeviceFileLabel)};
      return;
    }
    reason = opened.error().message();
  }
  auto curated = curated::build_curated_db();
  if (!curated.ok()) {
    log_line("no domain database at all: " + curated.error().message());
    return;
  }
  state.domain_db = LoadedDomainDb{*curated, std::string(kCuratedLabel)};
  if (base::path_exists(device_file)) {
    log_line(std::string(kDomainDbFile) + " unusable (" + reason + "); using the curated rules");
  }
}

namespace {

// The platform's items for `p`, from its tool runs with the state lock let go, and the number of
// that application among all made.
struct PlatformApplication {
  std::vector<AppliedItem> items;
  uint64_t number = 0;
};
PlatformApplication apply_platform_protection(GuardianState& state, const vantle::ProtectionPolicy& p) {
  PlatformApplication applied;
  if (!state.platform) return applied;
  Platform& platform = *state.platform;
  std::shared_ptr<ProtectionWork> work = state.protection_work;
  state.run_unlocked([&] {
    std::lock_guard<std::mutex> hold(work->mu);
    platform.apply_protection(p, applied.items);
    applied.number = ++work->applications;
  });
  return applied;
}

}  // namespace

void build_protection_report(GuardianState& state) {
  vantle::ProtectionPolicy p = dns_paused_policy(state.policy);
  PlatformApplication applied = apply_platform_protection(state, p);
  // The policy changed while the tools ran: the system may now hold an older policy than the one
  // in force (another build may have applied the new one first), so apply again.
  while (dns_paused_policy(state.policy) != p) {
    p = dns_paused_policy(state.policy);
    applied = apply_platform_protection(state, p);
  }
  // A later application already has its report in: the system holds that one.
  if (applied.number < state.report_application) return;
  state.report_application = applied.number;

  vantle::ProtectionReport report;
  report.version = p.version;

  load_domain_db(state);
  std::shared_ptr<const domaindb::DomainDb> database;
  std::string label(kListsOnlyLabel);
  if (state.domain_db) {
    database = state.domain_db->database;
    label = state.domain_db->label;
  }
  if (state.resolver)
    state.resolver->filter->replace(dns::resolver_filter_from_policy(p.dns, database, label));

  report.items.push_back(resolver_item(state, p, label));
  report.items.insert(report.items.end(), std::make_move_iterator(applied.items.begin()),
                      std::make_move_iterator(applied.items.end()));
  report.items.push_back(watchdog_item(state.watch));
  report.items.push_back(AppliedItem{"fail_closed", p.hold_when_blind ? Applied::kOn : Applied::kOff, ""});
  const bool lockdown_on = lockdown_is_on(state.paths.state_dir);
  report.items.push_back(admin_transfer_item(lockdown_on, p.level));
  if (auto bitlocker = bitlocker_item(state, lockdown_on)) report.items.push_back(std::move(*bitlocker));

  if (state.policy.dns.enabled) {
    for (AppliedItem& item : report.items) {
      if (item.id.starts_with("dns") && item.state == Applied::kOff && item.detail.empty())
        item.detail = std::string(kDnsPausedDetail);
    }
  }
  state.report = std::move(report);
  refresh_protection_needs(state);
}

std::optional<std::string> report_item_hint(const AppliedItem& item) {
  switch (item.state) {
    case Applied::kNeedsSetup:
      return item.detail.empty() ? "Set up " + item.id : item.detail;
    case Applied::kFailed:
      return item.id + " is not working: " + item.detail;
    case Applied::kOn:
    case Applied::kOff:
    case Applied::kUnsupported:
      return std::nullopt;
  }
  return std::nullopt;
}

void refresh_protection_needs(GuardianState& state) {
  std::vector<std::string> needs;
  for (const AppliedItem& item : state.report.items) {
    std::optional<std::string> hint = report_item_hint(item);
    if (hint && (needs.empty() || needs.back() != *hint)) needs.push_back(std::move(*hint));
  }
  state.needs = std::move(needs);
}

vantle::ProtectorStatus status_reply(const GuardianState& state) {
  vantle::ProtectorStatus status;
  status.present = true;
  const std::string identity = state.platform ? state.platform->identity() : "no platform";
  status.kind = "guardian " + std::string(kGuardianVersion) + " (" + identity + ")";
  status.version = std::string(kGuardianVersion);
  status.policy_version = state.policy.version;
  status.level = state.policy.level;
  status.needs = state.needs;
  return status;
}

std::string serialize_protector_status(const vantle::ProtectorStatus& status) {
  return base::json::to_compact_text(status);
}

}  // namespace selk::guardian
