// The firewall rules that keep programs of the local users from asking DNS servers other than the
// guardian's loopback resolver (ports 53 and 853 to every address outside loopback), and, when
// encrypted DNS is blocked as well, from reaching well-known public encrypted-DNS resolvers
// (ports 443 and 853). A PowerShell script written to the program folder creates them; it always
// first removes every rule of the group "Selk DNS", so with the rules off it only removes them.
//
// The script is written with the state files' private access rights (SYSTEM, plus the user in a
// development run) and rewritten at every run: it runs as SYSTEM.
//
// Thread: with the guardian state's lock held (platform.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/net/ip_address.h"
#include "base/result.h"
#include "guardian/common/platform/tool_run.h"
#include "guardian/common/platform/windows_system.h"

namespace selk::guardian {

inline constexpr std::string_view kFirewallGroup = "Selk DNS";
inline constexpr std::string_view kFirewallMarker = "selk-firewall:ok";
inline constexpr std::string_view kFirewallRulesKey =
    "SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\FirewallRules";

// Public resolvers known to serve DNS over HTTPS or TLS: 24 IPv4 addresses, then 6 IPv6.
extern const std::array<std::string_view, 30> kEncryptedDnsResolvers;

// SelkDNS-UDP, SelkDNS-TCP, and with `block_encrypted` SelkDNS-Encrypted-TCP, SelkDNS-Encrypted-UDP.
std::vector<std::string> firewall_rule_names(bool block_encrypted);

// The script's text: UTF-8, every line ended by one line feed.
std::string firewall_script(bool enable, bool block_encrypted);

// Whether one of the first three `upstreams` answers a query for the connectivity-probe host on
// `port` (53 in production) with a datagram of at least 12 bytes within `timeout_ms` each; true
// when there are none to ask. Socket errors count as no answer.
bool probe_upstreams(const std::vector<base::net::IpAddress>& upstreams, uint16_t port = 53,
                     int64_t timeout_ms = 1'500);

class FirewallRules {
 public:
  FirewallRules(const SystemTools& tools, WindowsSystem& system, std::string script_path)
      : tools_(tools), system_(system), script_path_(std::move(script_path)) {}

  const std::vector<std::string>& in_force() const { return in_force_; }

  // Writes and runs the script. Failures: "{path}: {system's sentence}" when it cannot be written
  // (nothing runs), the runner's text, or "firewall rules: {output}" when a real run did not print
  // the marker. On success the rules in force are the names for `block_encrypted` (none when off);
  // on failure they stay as they were.
  [[nodiscard]] base::Status apply(bool enable, bool block_encrypted);

  // Any of the four names under the firewall rules key.
  bool present();
  // Every rule in force there with "Active=TRUE", and no profile's EnableFirewall other than 1.
  bool intact();

 private:
  const SystemTools& tools_;
  WindowsSystem& system_;
  const std::string script_path_;
  std::vector<std::string> in_force_;
};

}  // namespace selk::guardian
