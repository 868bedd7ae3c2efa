#include "guardian/common/platform/firewall_rules.h"

#include "base/files.h"
#include "base/net/socket.h"
#include "base/path.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "guardian/common/dns/wire.h"

namespace selk::guardian {
namespace {

constexpr size_t kOutputChars = 300;
constexpr uint16_t kProbeId = 0x4545;
constexpr uint16_t kTypeA = 1;
// The host Windows asks to tell whether it is online; every public resolver answers it.
constexpr std::string_view kProbeHost = "www.msftconnecttest.com";
constexpr std::string_view kProfileKeys[] = {
    "SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\DomainProfile",
    "SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\StandardProfile",
    "SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\PublicProfile",
};

std::string plain_rule(std::string_view protocol) {
  const std::string p(protocol);
  return "New-NetFirewallRule -Name 'SelkDNS-" + p +
         "' -Group 'Selk DNS' -DisplayName 'Selk: DNS only through Selk (" + p +
         ")' -Direction Outbound -Action Block -Protocol " + p +
         " -RemotePort 53,853 -RemoteAddress $remote -LocalUser $who -Profile Any | Out-Null";
}

std::string encrypted_rule(std::string_view protocol) {
  const std::string p(protocol);
  return "New-NetFirewallRule -Name 'SelkDNS-Encrypted-" + p +
         "' -Group 'Selk DNS' -DisplayName 'Selk: no encrypted DNS of its own (" + p +
         ")' -Direction Outbound -Action Block -Protocol " + p +
         " -RemotePort 443,853 -RemoteAddress $doh -LocalUser $who -Profile Any | Out-Null";
}

}  // namespace

const std::array<std::string_view, 30> kEncryptedDnsResolvers = {
    // Cloudflare (plain, malware, family)
    "1.1.1.1", "1.0.0.1", "1.1.1.2", "1.0.0.2", "1.1.1.3", "1.0.0.3",
    // Google
    "8.8.8.8", "8.8.4.4",
    // Quad9
    "9.9.9.9", "149.112.112.112", "9.9.9.11", "149.112.112.11",
    // OpenDNS (plain, family)
    "208.67.222.222", "208.67.220.220", "208.67.222.123", "208.67.220.123",
    // AdGuard (plain, family)
    "94.140.14.14", "94.140.15.15", "94.140.14.15", "94.140.15.16",
    // CleanBrowsing family
    "185.228.168.168", "185.228.169.168",
    // Control D
    "76.76.2.0", "76.76.10.0",
    // IPv6: Cloudflare, Google, Quad9
    "2606:4700:4700::1111", "2606:4700:4700::1001", "2001:4860:4860::8888", "2001:4860:4860::8844",
    "2620:fe::fe", "2620:fe::9"};

std::vector<std::string> firewall_rule_names(bool block_encrypted) {
  std::vector<std::string> names = {"SelkDNS-UDP", "SelkDNS-TCP"};
  if (block_encrypted) {
    names.push_back("SelkDNS-Encrypted-TCP");
    names.push_back("SelkDNS-Encrypted-UDP");
  }
  return names;
}

std::string firewall_script(bool enable, bool block_encrypted) {
  std::vector<std::string> lines = {
      "# Selk DNS filter: written by selk-guardian; do not edit.",
      "$ErrorActionPreference = 'Stop'",
      "Get-NetFirewallRule -Group 'Selk DNS' -ErrorAction SilentlyContinue | Remove-NetFirewallRule",
  };
  if (enable) {
    lines.push_back("$who = 'O:LSD:(A;;CC;;;S-1-5-32-545)(A;;CC;;;S-1-5-4)'");
    lines.push_back(
        "$remote = "
        "@('0.0.0.0-126.255.255.255','128.0.0.0-255.255.255.255','::2-ffff:ffff:ffff:ffff:ffff:ffff:ffff:"
        "ffff')");
    lines.push_back(plain_rule("UDP"));
    lines.push_back(plain_rule("TCP"));
    if (block_encrypted) {
      const std::vector<std::string> addresses(kEncryptedDnsResolvers.begin(), kEncryptedDnsResolvers.end());
      std::string doh = "$doh = @(";
      bool first = true;
      for (const std::string& literal : ps_quote_all(addresses)) {
        if (!first) doh += ',';
        doh += literal;
        first = false;
      }
      doh += ')';
      lines.push_back(std::move(doh));
      lines.push_back(encrypted_rule("TCP"));
      lines.push_back(encrypted_rule("UDP"));
    }
    lines.push_back("Set-NetFirewallProfile -Profile Domain,Private,Public -Enabled True");
  }
  lines.push_back("'selk-firewall:ok'");
  std::string script;
  for (const std::string& line : lines) {
    script += line;
    script += '\n';
  }
  return script;
}

bool probe_upstreams(const std::vector<base::net::IpAddress>& upstreams, uint16_t port, int64_t timeout_ms) {
  if (upstreams.empty()) return true;
  const dns::Bytes query = dns::build_dns_query(kProbeId, kProbeHost, kTypeA);
  for (size_t k = 0; k < upstreams.size() && k < 3; ++k) {
    const base::net::IpAddress& to = upstreams[k];
    const base::net::SocketAddress local{
        to.is_v4() ? base::net::IpAddress() : base::net::IpAddress::v6_unspecified(), 0};
    base::Result<base::net::UdpSocket> socket = base::net::UdpSocket::bind(local);
    if (!socket.ok() || !socket->set_receive_timeout(timeout_ms).ok()) continue;
    if (!socket->send_to(query, base::net::SocketAddress{to, port}).ok()) continue;
    uint8_t buffer[512];
    base::Result<size_t> got = socket->receive(buffer);
    if (got.ok() && *got >= 12) return true;
  }
  return false;
}

base::Status FirewallRules::apply(bool enable, bool block_encrypted) {
  (void)base::create_directories(base::parent_path(script_path_));
  base::Status written = base::write_file_atomically(script_path_, firewall_script(enable, block_encrypted),
                                                     {.private_file = true});
  if (!written.ok()) {
    const std::string& why = written.error().message();
    // The writer names the folder or the temporary file; the caller knows the script's path.
    return base::Error(why.starts_with(script_path_) ? why : script_path_ + ": " + why);
  }
  SELK_ASSIGN_OR_RETURN(
      std::string output,
      tools_.run_system_tool("powershell.exe", {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
                                                "-File", script_path_}));
  if (!tools_.runner().dry_run() && output.find(kFirewallMarker) == std::string::npos) {
    return base::Error("firewall rules: " +
                       std::string(base::first_chars(base::trim_white_space(output), kOutputChars)));
  }
  in_force_ = enable ? firewall_rule_names(block_encrypted) : std::vector<std::string>{};
  return base::ok_status();
}

bool FirewallRules::present() {
  for (const std::string& name : firewall_rule_names(true)) {
    if (system_.reg_read_string(std::string(kFirewallRulesKey), name)) return true;
  }
  return false;
}

bool FirewallRules::intact() {
  for (const std::string& name : in_force_) {
    std::optional<std::string> rule = system_.reg_read_string(std::string(kFirewallRulesKey), name);
    if (!rule || rule->find("Active=TRUE") == std::string::npos) return false;
  }
  for (std::string_view key : kProfileKeys) {
    std::optional<uint32_t> on = system_.reg_read_dword(std::string(key), "EnableFirewall");
    if (on && *on != 1) return false;
  }
  return true;
}

}  // namespace selk::guardian
