#include "guardian/windows/win32_system.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <aclapi.h>
#include <sddl.h>
// clang-format on

#include <array>
#include <cstring>
#include <vector>

#include "base/os/error.h"
#include "base/os/handle_win.h"
#include "base/os/wide_win.h"

namespace selk::guardian {
namespace {

using base::net::IpAddress;

class Win32System final : public WindowsSystem {
 public:
  std::optional<std::string> reg_read_string(const std::string& key, const std::string& name) override {
    std::optional<std::wstring> wkey = base::win::to_wide(key);
    std::optional<std::wstring> wname = base::win::to_wide(name);
    if (!wkey || !wname) return std::nullopt;
    DWORD bytes = 0;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, wkey->c_str(), wname->c_str(), RRF_RT_REG_SZ, nullptr, nullptr,
                     &bytes) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    std::vector<wchar_t> buffer(bytes / 2 + 1, L'\0');
    DWORD size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    if (RegGetValueW(HKEY_LOCAL_MACHINE, wkey->c_str(), wname->c_str(), RRF_RT_REG_SZ, nullptr, buffer.data(),
                     &size) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    return base::win::from_wide_lenient(std::wstring_view(buffer.data()));
  }

  std::optional<uint32_t> reg_read_dword(const std::string& key, const std::string& name) override {
    std::optional<std::wstring> wkey = base::win::to_wide(key);
    std::optional<std::wstring> wname = base::win::to_wide(name);
    if (!wkey || !wname) return std::nullopt;
    DWORD value = 0;
    DWORD size = sizeof(value);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, wkey->c_str(), wname->c_str(), RRF_RT_REG_DWORD, nullptr, &value,
                     &size) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    return static_cast<uint32_t>(value);
  }

  std::vector<AdapterInfo> list_adapters() override {
    ULONG size = 32768;
    std::vector<unsigned char> buffer;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    for (int call = 0; call < 4 && result == ERROR_BUFFER_OVERFLOW; ++call) {
      buffer.assign(size, 0);
      result = GetAdaptersAddresses(AF_UNSPEC,
                                    GAA_FLAG_SKIP_UNICAST | GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST,
                                    nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    if (result != NO_ERROR) return {};
    std::vector<AdapterInfo> adapters;
    for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a != nullptr; a = a->Next) {
      AdapterInfo info;
      if (a->AdapterName != nullptr) info.name = base::to_valid_utf8(a->AdapterName);
      if (a->FriendlyName != nullptr) info.friendly_name = base::win::from_wide_lenient(a->FriendlyName);
      info.if_index = a->IfIndex;
      info.if_type = a->IfType;
      info.up = a->OperStatus == IfOperStatusUp;
      for (auto* d = a->FirstDnsServerAddress; d != nullptr; d = d->Next) {
        const SOCKADDR* sa = d->Address.lpSockaddr;
        if (sa == nullptr || d->Address.iSockaddrLength < 8) continue;
        if (sa->sa_family == AF_INET) {
          const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
          std::array<uint8_t, 4> bytes;
          std::memcpy(bytes.data(), &in->sin_addr, 4);
          info.dns_servers.push_back(IpAddress::v4(bytes));
        } else if (sa->sa_family == AF_INET6 && d->Address.iSockaddrLength >= 24) {
          const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
          std::array<uint8_t, 16> bytes;
          std::memcpy(bytes.data(), &in6->sin6_addr, 16);
          info.dns_servers.push_back(IpAddress::v6(bytes));
        }
      }
      adapters.push_back(std::move(info));
    }
    return adapters;
  }

  std::optional<FolderSecurity> folder_security(const std::string& folder) override {
    std::optional<std::wstring> wfolder = base::win::to_wide(folder);
    if (!wfolder) return std::nullopt;
    const DWORD attributes = GetFileAttributesW(wfolder->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    FolderSecurity security;
    // The attributes are the link's own; the descriptor would be read through it.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      security.reparse_point = true;
      return security;
    }
    PSID owner = nullptr;
    PACL dacl = nullptr;
    base::win::LocalPtr<PSECURITY_DESCRIPTOR> descriptor;
    if (GetNamedSecurityInfoW(wfolder->c_str(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr, &dacl,
                              nullptr, descriptor.out()) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    if (owner != nullptr) {
      std::optional<std::string> text = sid_text(owner);
      if (!text) return std::nullopt;
      security.owner = *text;
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (!GetSecurityDescriptorControl(descriptor.get(), &control, &revision)) return std::nullopt;
    security.inherits = (control & SE_DACL_PROTECTED) == 0;
    if (dacl == nullptr) {
      security.null_dacl = true;
      return security;
    }
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
      void* ace = nullptr;
      if (!GetAce(dacl, i, &ace)) return std::nullopt;
      const auto* header = static_cast<const ACE_HEADER*>(ace);
      if ((header->AceFlags & INHERITED_ACE) != 0) continue;
      PSID sid = nullptr;
      if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
        sid = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
      } else if (header->AceType == ACCESS_DENIED_ACE_TYPE) {
        sid = &static_cast<ACCESS_DENIED_ACE*>(ace)->SidStart;
      } else {
        continue;
      }
      std::optional<std::string> text = sid_text(sid);
      if (!text) return std::nullopt;
      security.explicit_trustees.push_back(*text);
    }
    return security;
  }

  base::Status make_protected_folder(const std::string& folder, std::string_view dacl_sddl) override {
    std::optional<std::wstring> wfolder = base::win::to_wide(folder);
    std::optional<std::wstring> wsddl = base::win::to_wide(std::string(dacl_sddl));
    if (!wfolder || !wsddl) return base::os_error(folder, ERROR_NO_UNICODE_TRANSLATION);
    base::win::LocalPtr<PSECURITY_DESCRIPTOR> descriptor;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(wsddl->c_str(), SDDL_REVISION_1,
                                                              descriptor.out(), nullptr)) {
      return base::os_error(folder, static_cast<int>(GetLastError()));
    }
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor.get(), FALSE};
    if (!CreateDirectoryW(wfolder->c_str(), &attributes))
      return base::os_error(folder, static_cast<int>(GetLastError()));
    return base::ok_status();
  }

  base::Status take_over_folder(const std::string& folder, std::string_view dacl_sddl) override {
    std::optional<std::wstring> wfolder = base::win::to_wide(folder);
    std::optional<std::wstring> wsddl = base::win::to_wide("O:SY" + std::string(dacl_sddl));
    if (!wfolder || !wsddl) return base::os_error(folder, ERROR_NO_UNICODE_TRANSLATION);
    base::win::LocalPtr<PSECURITY_DESCRIPTOR> descriptor;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(wsddl->c_str(), SDDL_REVISION_1,
                                                              descriptor.out(), nullptr)) {
      return base::os_error(folder, static_cast<int>(GetLastError()));
    }
    PSID owner = nullptr;
    BOOL owner_defaulted = FALSE;
    PACL dacl = nullptr;
    BOOL dacl_present = FALSE, dacl_defaulted = FALSE;
    if (!GetSecurityDescriptorOwner(descriptor.get(), &owner, &owner_defaulted) ||
        !GetSecurityDescriptorDacl(descriptor.get(), &dacl_present, &dacl, &dacl_defaulted)) {
      return base::os_error(folder, static_cast<int>(GetLastError()));
    }
    // Giving the folder to the system account needs the right to take ownership (and to restore,
    // for an owner other than the caller); the service holds both, disabled until asked for.
    enable_privilege(SE_TAKE_OWNERSHIP_NAME);
    enable_privilege(SE_RESTORE_NAME);
    const DWORD set = SetNamedSecurityInfoW(
        wfolder->data(), SE_FILE_OBJECT,
        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, owner,
        nullptr, dacl, nullptr);
    if (set != ERROR_SUCCESS) return base::os_error(folder, static_cast<int>(set));
    return base::ok_status();
  }

 private:
  static std::optional<std::string> sid_text(PSID sid) {
    base::win::LocalPtr<wchar_t*> text;
    if (!ConvertSidToStringSidW(sid, text.out())) return std::nullopt;
    return base::win::from_wide_lenient(text.get());
  }

  // Best effort: without the privilege the change that needs it fails with its own error.
  static void enable_privilege(const wchar_t* name) {
    base::win::UniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.out())) return;
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!LookupPrivilegeValueW(nullptr, name, &privileges.Privileges[0].Luid)) return;
    AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr);
  }
};

}  // namespace

std::unique_ptr<WindowsSystem> new_win32_system() { return std::make_unique<Win32System>(); }

}  // namespace selk::guardian
