// What the Windows protections read from the system besides running its tools: registry values
// under HKEY_LOCAL_MACHINE, the network adapters and the folders' owners and access entries, and
// the two folder changes the guardian's own folders need before any tool runs (a folder made with
// its permissions, a folder taken over). The Win32 side is guardian/windows/ (RegGetValueW,
// GetAdaptersAddresses, GetNamedSecurityInfoW); tests hand the protections a fake. Every read turns
// a failure into "nothing" (none, an empty list): the protections decide what that means.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/net/ip_address.h"
#include "base/result.h"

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

inline constexpr std::string_view kSystemAccountSid = "S-1-5-18";
inline constexpr std::string_view kAdministratorsGroupSid = "S-1-5-32-544";

// A folder's owner and DACL as far as the guardian judges them.
struct FolderSecurity {
  // A junction or symbolic link (any reparse point) at the path itself; nothing else is read then,
  // since reading through it would describe the folder it leads to.
  bool reparse_point = false;
  std::string owner;       // SID text; empty when the descriptor names none
  bool null_dacl = false;  // no DACL at all: everyone may do everything
  bool inherits = false;   // the DACL is not protected: the parent's inheritable entries apply
  // The trustees (SID texts such as "S-1-5-18") of the explicit, not inherited, allow and deny
  // entries, in their order.
  std::vector<std::string> explicit_trustees;

  friend bool operator==(const FolderSecurity&, const FolderSecurity&) = default;
};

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
  // What is at `folder` (see FolderSecurity); none when nothing is there or its descriptor cannot
  // be read.
  virtual std::optional<FolderSecurity> folder_security(const std::string& folder) = 0;
  // Creates the one folder `folder` (its parent must exist) with `dacl_sddl` ("D:P(...)") as its
  // protected DACL from the first moment; the creator owns it. Failure: "{folder}: {os error}".
  [[nodiscard]] virtual base::Status make_protected_folder(const std::string& folder,
                                                           std::string_view dacl_sddl) = 0;
  // Makes the system account the owner of the existing folder `folder` and `dacl_sddl` its protected
  // DACL, every earlier entry gone (its contents are left as they are). Failure: "{folder}: {os error}".
  [[nodiscard]] virtual base::Status take_over_folder(const std::string& folder,
                                                      std::string_view dacl_sddl) = 0;
};

}  // namespace selk::guardian
