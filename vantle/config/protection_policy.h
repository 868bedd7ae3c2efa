// The protection policy: which protections the guardian keeps in force (filtering DNS, browser
// policies, hardening, program rules) and how the app behaves when it cannot see the screen. The
// desktop app and the guardian share this record and its loosening check.
//
// Plain values without secrets; any thread. Lists hold their texts exactly as given (no trimming,
// no case change) and keep their order and repeats.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/codec.h"

namespace selk::vantle {

// Ordered: standard < strict < lockdown.
enum class ProtectionLevel : uint8_t { kStandard = 0, kStrict = 1, kLockdown = 2 };

constexpr auto json_enum(base::json::Tag<ProtectionLevel>) {
  return base::json::enumeration<ProtectionLevel>({{ProtectionLevel::kStandard, "standard"},
                                                   {ProtectionLevel::kStrict, "strict"},
                                                   {ProtectionLevel::kLockdown, "lockdown"}});
}
// "standard", "strict" or "lockdown".
constexpr std::string_view protection_level_name(ProtectionLevel level) {
  return base::json::enum_text(level);
}

struct DnsFilter {
  bool enabled = false;
  std::vector<std::string> block_categories;
  std::vector<std::string> block_domains;
  std::vector<std::string> allow_domains;
  bool safe_search = false;
  bool block_encrypted_dns = false;

  friend bool operator==(const DnsFilter&, const DnsFilter&) = default;
};

struct BrowserPolicy {
  bool block_private = false;
  bool safe_search = false;
  bool disable_browser_dns = false;
  bool block_unmanaged_browsers = false;

  friend bool operator==(const BrowserPolicy&, const BrowserPolicy&) = default;
};

// Every protection is on unless a policy turns it off.
struct Hardening {
  bool block_uninstall = true;
  bool no_safe_boot = true;
  bool no_factory_reset = true;
  bool no_debugging = true;
  bool no_add_user = true;
  bool no_unknown_sources = true;
  bool no_config_vpn = true;
  bool no_config_date_time = true;
  bool no_usb_file_transfer = true;
  bool no_tethering = true;

  friend bool operator==(const Hardening&, const Hardening&) = default;
};

struct AppRules {
  std::vector<std::string> blocked;
  bool hold_new = false;
  std::vector<std::string> approved;
  // The key `protected`: programs the monitor loop exempts while one of them is in the foreground.
  std::vector<std::string> protected_;

  friend bool operator==(const AppRules&, const AppRules&) = default;
};

struct ProtectionPolicy {
  uint64_t version = 0;  // never compared by the loosening check
  ProtectionLevel level = ProtectionLevel::kStandard;
  DnsFilter dns;
  BrowserPolicy browsers;
  Hardening hardening;
  AppRules apps;
  bool hold_when_blind = false;
  uint32_t blind_grace_secs = 18;

  // True when `proposed` would weaken protection against `current` in at least one respect; each
  // field is judged on its own, so a tightening elsewhere never offsets a loosening. List entries
  // are compared byte for byte. Never fails; changes neither policy.
  static bool is_loosening(const ProtectionPolicy& current, const ProtectionPolicy& proposed);

  friend bool operator==(const ProtectionPolicy&, const ProtectionPolicy&) = default;
};

// ---- JSON forms --------------------------------------------------------------------------------
// Reading: no key is required; keys matched exactly, unknown keys skipped, integers refused outside
// their width, the level by its exact text, the array form by field order. Writing: every field in
// declaration order.

namespace json = base::json;

constexpr auto json_record(json::Tag<DnsFilter>) {
  return json::record<DnsFilter>("DnsFilter", json::defaulted("enabled", &DnsFilter::enabled),
                                 json::defaulted("block_categories", &DnsFilter::block_categories),
                                 json::defaulted("block_domains", &DnsFilter::block_domains),
                                 json::defaulted("allow_domains", &DnsFilter::allow_domains),
                                 json::defaulted("safe_search", &DnsFilter::safe_search),
                                 json::defaulted("block_encrypted_dns", &DnsFilter::block_encrypted_dns));
}

constexpr auto json_record(json::Tag<BrowserPolicy>) {
  return json::record<BrowserPolicy>(
      "BrowserPolicy", json::defaulted("block_private", &BrowserPolicy::block_private),
      json::defaulted("safe_search", &BrowserPolicy::safe_search),
      json::defaulted("disable_browser_dns", &BrowserPolicy::disable_browser_dns),
      json::defaulted("block_unmanaged_browsers", &BrowserPolicy::block_unmanaged_browsers));
}

constexpr auto json_record(json::Tag<Hardening>) {
  return json::record<Hardening>("Hardening", json::defaulted("block_uninstall", &Hardening::block_uninstall),
                                 json::defaulted("no_safe_boot", &Hardening::no_safe_boot),
                                 json::defaulted("no_factory_reset", &Hardening::no_factory_reset),
                                 json::defaulted("no_debugging", &Hardening::no_debugging),
                                 json::defaulted("no_add_user", &Hardening::no_add_user),
                                 json::defaulted("no_unknown_sources", &Hardening::no_unknown_sources),
                                 json::defaulted("no_config_vpn", &Hardening::no_config_vpn),
                                 json::defaulted("no_config_date_time", &Hardening::no_config_date_time),
                                 json::defaulted("no_usb_file_transfer", &Hardening::no_usb_file_transfer),
                                 json::defaulted("no_tethering", &Hardening::no_tethering));
}

constexpr auto json_record(json::Tag<AppRules>) {
  return json::record<AppRules>("AppRules", json::defaulted("blocked", &AppRules::blocked),
                                json::defaulted("hold_new", &AppRules::hold_new),
                                json::defaulted("approved", &AppRules::approved),
                                json::defaulted("protected", &AppRules::protected_));
}

constexpr auto json_record(json::Tag<ProtectionPolicy>) {
  return json::record<ProtectionPolicy>(
      "ProtectionPolicy", json::defaulted("version", &ProtectionPolicy::version),
      json::defaulted("level", &ProtectionPolicy::level), json::defaulted("dns", &ProtectionPolicy::dns),
      json::defaulted("browsers", &ProtectionPolicy::browsers),
      json::defaulted("hardening", &ProtectionPolicy::hardening),
      json::defaulted("apps", &ProtectionPolicy::apps),
      json::defaulted("hold_when_blind", &ProtectionPolicy::hold_when_blind),
      json::defaulted("blind_grace_secs", &ProtectionPolicy::blind_grace_secs));
}

}  // namespace selk::vantle
