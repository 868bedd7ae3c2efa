// Pointing the network adapters at the guardian's loopback resolver, and putting them back.
//
// Before an adapter is changed its own static DNS servers are saved, per adapter, in memory and in
// dns-original.json in the state folder, so that a restore (a policy without filtering, an
// uninstall) gives them back; the saved servers and what DHCP gave the adapters are also the
// upstreams the resolver forwards to (`original_dns`).
//
// dns-original.json: one object, a member per adapter named by its GUID in braces (byte order),
// each {"v4": [...] or null, "v6": [...] or null}, pretty with two blanks. Its texts go to netsh as
// arguments of a tool running as SYSTEM, so a file whose names are not GUIDs in braces or whose
// servers do not parse as IP addresses is set aside as dns-original.corrupt like any unreadable
// one, and every server reaches netsh as its parsed address written anew.
//
// Thread: with the guardian state's lock held (platform.h).
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/codec.h"
#include "base/net/ip_address.h"
#include "base/result.h"
#include "guardian/common/platform/tool_run.h"
#include "guardian/common/platform/windows_system.h"

namespace selk::guardian {

// The saved static servers of one adapter; none when it had none (DHCP). Never an empty list.
struct OriginalDns {
  std::optional<std::vector<std::string>> v4;
  std::optional<std::vector<std::string>> v6;

  friend bool operator==(const OriginalDns&, const OriginalDns&) = default;
};

constexpr auto json_record(base::json::Tag<OriginalDns>) {
  using namespace base::json;
  return record<OriginalDns>("OriginalDns", optional_null("v4", &OriginalDns::v4),
                             optional_null("v6", &OriginalDns::v6));
}

using DnsOriginals = std::map<std::string, OriginalDns>;

inline constexpr std::string_view kDnsOriginalFile = "dns-original.json";
inline constexpr std::string_view kTcpipInterfaces =
    "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces";
inline constexpr std::string_view kTcpip6Interfaces =
    "SYSTEM\\CurrentControlSet\\Services\\Tcpip6\\Parameters\\Interfaces";

// Split at every blank, comma and semicolon, each part trimmed, empty parts dropped.
std::vector<std::string> split_server_list(std::string_view value);

// "{" 8-4-4-4-12 hexadecimal digits "}".
bool is_guid_name(std::string_view name);

// The file's text for `originals`.
std::string dns_originals_text(const DnsOriginals& originals);
// The file's content read back: a missing "v4" or "v6" is null, an empty list counts as none,
// other members are skipped; a repeated member, a name that is not a GUID or a server that is not
// an IP address makes the whole file unreadable.
[[nodiscard]] base::Result<DnsOriginals> read_dns_originals(std::string_view text);

// Loads the state folder's file: missing gives nothing; unreadable gives nothing and is left
// alone; read but of a bad shape gives nothing and is set aside as dns-original.corrupt.
DnsOriginals load_dns_originals(const std::string& state_dir);

// True when the adapter lists DNS servers and every one is loopback (127.x.x.x or ::1).
bool is_pointed_at_resolver(const AdapterInfo& adapter);

enum class DnsFamily { kV4, kV6 };

// The netsh argument lists that give an adapter of index `if_index` its servers back: with none,
// "source=dhcp"; else the first "set ... source=static address=... register=primary", the others
// "add ... address=... index=k".
std::vector<std::vector<std::string>> netsh_restore_commands(
    uint32_t if_index, DnsFamily family, const std::optional<std::vector<std::string>>& servers);

class SystemDns {
 public:
  // Loads the saved originals from `state_dir` (load_dns_originals).
  SystemDns(const SystemTools& tools, WindowsSystem& system, std::string state_dir);

  const DnsOriginals& originals() const { return originals_; }
  const std::set<std::string>& pointed_adapters() const { return pointed_; }
  // An adapter found already pointed (by an earlier run) counts as pointed.
  void mark_pointed(const std::string& name) { pointed_.insert(name); }

  // The adapter's NameServer value under `interfaces_key`, split; none when missing or empty.
  std::optional<std::vector<std::string>> read_static_servers(const AdapterInfo& adapter,
                                                              std::string_view interfaces_key);

  // Saves the adapter's originals the first time (then the file; a failed save is silent), points
  // IPv4 at 127.0.0.1 (its failure is the result, the adapter not counted) and IPv6 at ::1 (its
  // failure ignored), and counts the adapter as pointed.
  [[nodiscard]] base::Status point_adapter_at_resolver(const AdapterInfo& adapter);

  // Gives every listed adapter with saved originals its servers back, sets connected adapters
  // still on loopback without originals back to DHCP (so name resolution works after a restore),
  // flushes the DNS cache, forgets everything and deletes the file. Never fails.
  void restore_system_dns();

  // The upstreams: the saved servers (v4 then v6, by adapter), then per connected adapter its
  // DhcpNameServer values (Tcpip then Tcpip6) and its current servers; loopback, unspecified,
  // unparsable and repeated addresses skipped.
  std::vector<base::net::IpAddress> original_dns();

 private:
  void save();

  const SystemTools& tools_;
  WindowsSystem& system_;
  const std::string state_dir_;
  DnsOriginals originals_;
  std::set<std::string> pointed_;
};

}  // namespace selk::guardian
