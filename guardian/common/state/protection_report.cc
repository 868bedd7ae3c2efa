#include "guardian/common/state/protection_report.h"

#include "base/files.h"
#include "base/path.h"
#include "domaindb/host.h"
#include "domaindb/taxonomy.h"
#include "guardian/common/state/log.h"
#include "guardian/curated/curated.h"

namespace selk::guardian {

vantle::ProtectionPolicy dns_paused_policy(const vantle::ProtectionPolicy& policy) {
  vantle::ProtectionPolicy p = policy;
  p.dns.enabled = false;
  p.browsers.disable_browser_dns = false;
  return p;
}

dns::ResolverFilter resolver_filter_for(const vantle::ProtectionPolicy& p,
                                        std::shared_ptr<const domaindb::DomainDb> database,
                                        std::string label) {
  using domaindb::Category;
  dns::ResolverFilter filter;
  for (const std::string& slug : p.dns.block_categories) {
    if (auto category = Category::from_slug(slug)) filter.rules.block_mask |= category->bit();
  }
  if (p.dns.block_encrypted_dns) filter.rules.block_mask |= Category(Category::kCircumvention).bit();
  filter.rules.quiet_mask = Category(Category::kPopupAds).bit();
  for (const std::string& entry : p.dns.block_domains) {
    if (auto host = domaindb::normalize_host_pattern(entry)) filter.rules.block_hosts.insert(*host);
  }
  for (const std::string& entry : p.dns.allow_domains) {
    if (auto host = domaindb::normalize_host_pattern(entry)) filter.rules.allow_hosts.insert(*host);
  }
  filter.database = std::move(database);
  filter.source_label = std::move(label);
  filter.enabled = p.dns.enabled;
  filter.safe_search = p.dns.safe_search;
  filter.block_encrypted_dns = p.dns.block_encrypted_dns;
  return filter;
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

void build_protection_report(GuardianState& state) {
  vantle::ProtectionPolicy p = dns_paused_policy(state.policy);
  load_domain_db(state);
  if (state.resolver) {
    std::shared_ptr<const domaindb::DomainDb> database;
    std::string label(kListsOnlyLabel);
    if (state.domain_db) {
      database = state.domain_db->database;
      label = state.domain_db->label;
    }
    state.resolver->filter->replace(resolver_filter_for(p, std::move(database), std::move(label)));
  }
  // The report's items (the resolver's, the platform's, the watchdog's, fail-closed and Lockdown)
  // and the needs derived from them are added here once the platform exists.
}

}  // namespace selk::guardian
