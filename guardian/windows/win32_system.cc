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
    if (RegGetValueW(HKEY_LOCAL_MACHINE, wkey->c_str(), wname->c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
        ERROR_SUCCESS) {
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
    if (RegGetValueW(HKEY_LOCAL_MACHINE, wkey->c_str(), wname->c_str(), RRF_RT_REG_DWORD, nullptr, &value, &size) !=
        ERROR_SUCCESS) {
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
                                    GAA_FLAG_SKIP_UNICAST | GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST, nullptr,
                                    reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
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

  std::optional<std::vector<std::string>> folder_explicit_trustees(const std::string& folder) override {
    std::optional<std::wstring> wfolder = base::win::to_wide(folder);
    if (!wfolder) return std::nullopt;
    PACL dacl = nullptr;
    base::win::LocalPtr<PSECURITY_DESCRIPTOR> descriptor;
    if (GetNamedSecurityInfoW(wfolder->c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &dacl, nullptr, descriptor.out()) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    std::vector<std::string> trustees;
    if (dacl == nullptr) return trustees;  // a null DACL: no entries at all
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
      base::win::LocalPtr<wchar_t*> text;
      if (!ConvertSidToStringSidW(sid, text.out())) return std::nullopt;
      trustees.push_back(base::win::from_wide_lenient(text.get()));
    }
    return trustees;
  }
};

}  // namespace

std::unique_ptr<WindowsSystem> new_win32_system() { return std::make_unique<Win32System>(); }

}  // namespace selk::guardian
