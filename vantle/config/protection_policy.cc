#include "vantle/config/protection_policy.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace selk::vantle {
namespace {

using List = std::vector<std::string>;

// A block-type list loosens when something blocked now is no longer blocked. One pass over each
// list: the lists reach hundreds of thousands of names, and this runs under the state lock.
bool drops_an_entry(const List& current, const List& proposed) {
  if (current.empty()) return false;
  const std::unordered_set<std::string_view> kept(proposed.begin(), proposed.end());
  return std::any_of(current.begin(), current.end(), [&](const std::string& e) { return !kept.contains(e); });
}

// An allow-type list loosens when it allows something not allowed now.
bool adds_an_entry(const List& current, const List& proposed) { return drops_an_entry(proposed, current); }

bool turned_off(bool current, bool proposed) { return current && !proposed; }

}  // namespace

bool ProtectionPolicy::is_loosening(const ProtectionPolicy& current, const ProtectionPolicy& proposed) {
  if (proposed.level < current.level) return true;

  const DnsFilter& cd = current.dns;
  const DnsFilter& pd = proposed.dns;
  // The lists count even while filtering is off: turning it on later must not bring back less.
  if (turned_off(cd.enabled, pd.enabled) || turned_off(cd.safe_search, pd.safe_search) ||
      turned_off(cd.block_encrypted_dns, pd.block_encrypted_dns) ||
      drops_an_entry(cd.block_categories, pd.block_categories) ||
      drops_an_entry(cd.block_domains, pd.block_domains) ||
      adds_an_entry(cd.allow_domains, pd.allow_domains)) {
    return true;
  }

  const BrowserPolicy& cb = current.browsers;
  const BrowserPolicy& pb = proposed.browsers;
  if (turned_off(cb.block_private, pb.block_private) || turned_off(cb.safe_search, pb.safe_search) ||
      turned_off(cb.disable_browser_dns, pb.disable_browser_dns) ||
      turned_off(cb.block_unmanaged_browsers, pb.block_unmanaged_browsers)) {
    return true;
  }

  const Hardening& ch = current.hardening;
  const Hardening& ph = proposed.hardening;
  if (turned_off(ch.block_uninstall, ph.block_uninstall) || turned_off(ch.no_safe_boot, ph.no_safe_boot) ||
      turned_off(ch.no_factory_reset, ph.no_factory_reset) || turned_off(ch.no_debugging, ph.no_debugging) ||
      turned_off(ch.no_add_user, ph.no_add_user) ||
      turned_off(ch.no_unknown_sources, ph.no_unknown_sources) ||
      turned_off(ch.no_config_vpn, ph.no_config_vpn) ||
      turned_off(ch.no_config_date_time, ph.no_config_date_time) ||
      turned_off(ch.no_usb_file_transfer, ph.no_usb_file_transfer) ||
      turned_off(ch.no_tethering, ph.no_tethering)) {
    return true;
  }

  const AppRules& ca = current.apps;
  const AppRules& pa = proposed.apps;
  // Any change of the exempted programs, order included, counts: an exemption is a loosening.
  if (drops_an_entry(ca.blocked, pa.blocked) || turned_off(ca.hold_new, pa.hold_new) ||
      ca.protected_ != pa.protected_ || adds_an_entry(ca.approved, pa.approved)) {
    return true;
  }

  return turned_off(current.hold_when_blind, proposed.hold_when_blind) ||
         proposed.blind_grace_secs > current.blind_grace_secs;
}

}  // namespace selk::vantle
