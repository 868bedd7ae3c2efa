// What the Windows protections read from the system besides running its tools: registry values
// under HKEY_LOCAL_MACHINE, the network adapters and the folders' access entries. The Win32 side is
// guardian/windows/ (RegGetValueW, GetAdaptersAddresses); tests hand the protections a fake. Every read turns
// a failure into "nothing" (none, an empty list): the protections decide what that means.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/net/ip_address.h"

namespace selk::guardian {

// One network adapter as Windows reports it.
struct AdapterInfo {
  std::string name;           // the adapter's GUID in braces; empty when absent
  std::string friendly_name;  // as shown in the settings
  std::vector<base::net::IpAddress> dns_servers;
  uint32_t if_index = 0;
  uint32_t if_type = 0;  // 24 software loopback, 131 tunnel, ...
  bool up = false;

  friend bool operator==(const AdapterInfo&, const AdapterInfo&) = default;
};

inline constexpr uint32_t kIfTypeSoftwareLoopback = 24;
inline constexpr uint32_t kIfTypeTunnel = 131;

// Up, and neither the software loopback nor a tunnel.
inline bool is_connected(const AdapterInfo& adapter) {
  return adapter.up && adapter.if_type != kIfTypeSoftwareLoopback && adapter.if_type != kIfTypeTunnel;
}

class WindowsSystem {
 public:
  virtual ~WindowsSystem() = default;
  // A REG_SZ value of a key below HKEY_LOCAL_MACHINE (an empty name: the key's default value); none
  // when missing, of another type or unreadable.
  virtual std::optional<std::string> reg_read_string(const std::string& key, const std::string& name) = 0;
  // A REG_DWORD value; none when missing, of another type or unreadable.
  virtual std::optional<uint32_t> reg_read_dword(const std::string& key, const std::string& name) = 0;
  // Every adapter, connected or not, in the order Windows gives them; empty on any failure.
  virtual std::vector<AdapterInfo> list_adapters() = 0;
  // The trustees (SID texts such as "S-1-5-18") of the explicit, not inherited, allow and deny
  // entries of a folder's DACL, in their order; none when the DACL cannot be read.
  virtual std::optional<std::vector<std::string>> folder_explicit_trustees(const std::string& folder) {
    (void)folder;
    return std::nullopt;
  }
};

}  // namespace selk::guardian
