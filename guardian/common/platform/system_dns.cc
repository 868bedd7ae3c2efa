#include "guardian/common/platform/system_dns.h"

#include <algorithm>

#include "base/files.h"
#include "base/path.h"
#include "base/unicode.h"

namespace selk::guardian {
namespace {

namespace json = base::json;
using base::net::IpAddress;

constexpr base::json::ReadOptions kUniqueKeys{true, true};

std::string family_word(DnsFamily family) { return family == DnsFamily::kV4 ? "ipv4" : "ipv6"; }

bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// One address in the whole text, or none (a zone or a port makes it none).
std::optional<IpAddress> whole_address(std::string_view text) { return IpAddress::parse(text); }

// The parsed addresses of `texts` written anew; none when nothing is left.
std::optional<std::vector<std::string>> rewritten(const std::optional<std::vector<std::string>>& texts) {
  if (!texts) return std::nullopt;
  std::vector<std::string> out;
  for (const std::string& t : *texts) {
    if (std::optional<IpAddress> a = whole_address(t)) out.push_back(a->to_string());
  }
  if (out.empty()) return std::nullopt;
  return out;
}

bool all_addresses(const std::optional<std::vector<std::string>>& texts) {
  if (!texts) return true;
  return std::all_of(texts->begin(), texts->end(),
                     [](const std::string& t) { return whole_address(t).has_value(); });
}

// Loopback (any 127 address, ::1) and unspecified addresses are never upstreams.
bool usable_upstream(const IpAddress& a) { return !a.is_loopback() && !a.is_unspecified(); }

void add_upstream(std::vector<IpAddress>& list, const IpAddress& a) {
  if (usable_upstream(a) && std::find(list.begin(), list.end(), a) == list.end()) list.push_back(a);
}

void add_upstream_text(std::vector<IpAddress>& list, std::string_view text) {
  if (std::optional<IpAddress> a = whole_address(text)) add_upstream(list, *a);
}

std::string adapter_key(std::string_view interfaces_key, const AdapterInfo& adapter) {
  return std::string(interfaces_key) + "\\" + adapter.name;
}

}  // namespace

std::vector<std::string> split_server_list(std::string_view value) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= value.size(); ++i) {
    if (i == value.size() || value[i] == ' ' || value[i] == ',' || value[i] == ';') {
      std::string_view part = base::trim_white_space(value.substr(start, i - start));
      if (!part.empty()) parts.emplace_back(part);
      start = i + 1;
    }
  }
  return parts;
}

bool is_guid_name(std::string_view name) {
  static constexpr size_t kGroups[] = {8, 4, 4, 4, 12};
  if (name.size() != 38 || name.front() != '{' || name.back() != '}') return false;
  size_t at = 1;
  for (size_t g = 0; g < 5; ++g) {
    for (size_t k = 0; k < kGroups[g]; ++k) {
      if (!hex_digit(name[at++])) return false;
    }
    if (g < 4 && name[at++] != '-') return false;
  }
  return at == 37;
}

std::string dns_originals_text(const DnsOriginals& originals) { return json::to_pretty_text(originals); }

base::Result<DnsOriginals> read_dns_originals(std::string_view text) {
  SELK_ASSIGN_OR_RETURN(DnsOriginals read, json::from_text<DnsOriginals>(text, kUniqueKeys));
  for (auto& [name, original] : read) {
    if (!is_guid_name(name)) return base::Error("not an adapter's GUID: " + name);
    if (!all_addresses(original.v4) || !all_addresses(original.v6)) {
      return base::Error("a saved server of " + name + " is not an IP address");
    }
    if (original.v4 && original.v4->empty()) original.v4.reset();
    if (original.v6 && original.v6->empty()) original.v6.reset();
  }
  return read;
}

DnsOriginals load_dns_originals(const std::string& state_dir) {
  const std::string path = base::join_path(state_dir, std::string(kDnsOriginalFile));
  if (!base::path_exists(path)) return {};
  base::Result<std::string> text = base::read_file(path);
  if (!text.ok()) return {};
  base::Result<DnsOriginals> read = read_dns_originals(*text);
  if (read.ok()) return std::move(read).value();
  (void)base::rename_aside(path, "corrupt");
  return {};
}

bool is_pointed_at_resolver(const AdapterInfo& adapter) {
  return !adapter.dns_servers.empty() && std::all_of(adapter.dns_servers.begin(), adapter.dns_servers.end(),
                                                     [](const IpAddress& a) { return a.is_loopback(); });
}

std::vector<std::vector<std::string>> netsh_restore_commands(
    uint32_t if_index, DnsFamily family, const std::optional<std::vector<std::string>>& servers) {
  const std::string family_text = family_word(family);
  const std::string name = "name=" + std::to_string(if_index);
  if (!servers || servers->empty())
    return {{"interface", family_text, "set", "dnsservers", name, "source=dhcp"}};
  std::vector<std::vector<std::string>> commands;
  commands.push_back({"interface", family_text, "set", "dnsservers", name, "source=static",
                      "address=" + servers->front(), "register=primary", "validate=no"});
  for (size_t k = 1; k < servers->size(); ++k) {
    commands.push_back({"interface", family_text, "add", "dnsservers", name, "address=" + (*servers)[k],
                        "index=" + std::to_string(k + 1), "validate=no"});
  }
  return commands;
}

SystemDns::SystemDns(const SystemTools& tools, WindowsSystem& system, std::string state_dir)
    : tools_(tools),
      system_(system),
      state_dir_(std::move(state_dir)),
      originals_(load_dns_originals(state_dir_)) {}

std::optional<std::vector<std::string>> SystemDns::read_static_servers(const AdapterInfo& adapter,
                                                                       std::string_view interfaces_key) {
  std::optional<std::string> value =
      system_.reg_read_string(adapter_key(interfaces_key, adapter), "NameServer");
  if (!value) return std::nullopt;
  std::vector<std::string> parts = split_server_list(*value);
  if (parts.empty()) return std::nullopt;
  return parts;
}

void SystemDns::save() {
  const std::string path = base::join_path(state_dir_, std::string(kDnsOriginalFile));
  (void)base::write_file_atomically(path, dns_originals_text(originals_), {.private_file = true});
}

base::Status SystemDns::point_adapter_at_resolver(const AdapterInfo& adapter) {
  if (!originals_.contains(adapter.name)) {
    // Kept as addresses written anew: the file must read back, and its texts reach netsh.
    originals_[adapter.name] = OriginalDns{rewritten(read_static_servers(adapter, kTcpipInterfaces)),
                                           rewritten(read_static_servers(adapter, kTcpip6Interfaces))};
    save();
  }
  const std::string name = "name=" + std::to_string(adapter.if_index);
  base::Result<std::string> v4 =
      tools_.run_system_tool("netsh.exe", {"interface", "ipv4", "set", "dnsservers", name, "source=static",
                                           "address=127.0.0.1", "register=none", "validate=no"});
  if (!v4.ok()) return v4.error();
  // An adapter without IPv6 refuses this; it is pointed all the same.
  (void)tools_.run_system_tool("netsh.exe", {"interface", "ipv6", "set", "dnsservers", name, "source=static",
                                             "address=::1", "register=none", "validate=no"});
  pointed_.insert(adapter.name);
  return base::ok_status();
}

void SystemDns::restore_system_dns() {
  const std::vector<AdapterInfo> adapters = system_.list_adapters();
  auto run_all = [&](const std::vector<std::vector<std::string>>& commands) {
    for (const std::vector<std::string>& args : commands) (void)tools_.run_system_tool("netsh.exe", args);
  };
  for (const auto& [name, original] : originals_) {
    // clang before 16 cannot capture a structured binding.
    const std::string& wanted = name;
    const auto adapter = std::find_if(adapters.begin(), adapters.end(),
                                      [&](const AdapterInfo& a) { return a.name == wanted; });
    if (adapter == adapters.end()) continue;
    run_all(netsh_restore_commands(adapter->if_index, DnsFamily::kV4, rewritten(original.v4)));
    run_all(netsh_restore_commands(adapter->if_index, DnsFamily::kV6, rewritten(original.v6)));
  }
  // Left on loopback with nothing to give back (found pointed, or its save lost): DHCP, so that no
  // adapter is left asking a resolver that is no longer there.
  for (const AdapterInfo& adapter : adapters) {
    if (originals_.contains(adapter.name) || !is_connected(adapter) || !is_pointed_at_resolver(adapter))
      continue;
    run_all(netsh_restore_commands(adapter.if_index, DnsFamily::kV4, std::nullopt));
    run_all(netsh_restore_commands(adapter.if_index, DnsFamily::kV6, std::nullopt));
  }
  (void)tools_.run_system_tool("ipconfig.exe", {"/flushdns"});
  originals_.clear();
  pointed_.clear();
  (void)base::remove_file(base::join_path(state_dir_, std::string(kDnsOriginalFile)));
}

std::vector<IpAddress> SystemDns::original_dns() {
  std::vector<IpAddress> list;
  for (const auto& [name, original] : originals_) {
    for (const auto* texts : {&original.v4, &original.v6}) {
      if (!*texts) continue;
      for (const std::string& t : **texts) add_upstream_text(list, t);
    }
  }
  for (const AdapterInfo& adapter : system_.list_adapters()) {
    if (!is_connected(adapter)) continue;
    for (std::string_view key : {kTcpipInterfaces, kTcpip6Interfaces}) {
      if (std::optional<std::string> dhcp =
              system_.reg_read_string(adapter_key(key, adapter), "DhcpNameServer")) {
        for (const std::string& t : split_server_list(*dhcp)) add_upstream_text(list, t);
      }
    }
    for (const IpAddress& a : adapter.dns_servers) add_upstream(list, a);
  }
  return list;
}

}  // namespace selk::guardian
