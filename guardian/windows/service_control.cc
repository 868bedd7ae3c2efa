#include "guardian/windows/service_control.h"

#include <windows.h>
#include <sddl.h>

#include <vector>

#include "base/os/wide_win.h"
#include "guardian/windows/service_handle.h"

namespace selk::guardian {
namespace {

constexpr const wchar_t* kService = L"SelkGuardian";
constexpr std::string_view kWinapiError = "IO error in winapi call";

// The service opened with `access` after connecting to the manager; the system error code when
// either fails.
ServiceHandle open_service(DWORD access, DWORD* error) {
  ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) {
    *error = GetLastError();
    return ServiceHandle();
  }
  ServiceHandle service(OpenServiceW(manager.get(), kService, access));
  if (!service) *error = GetLastError();
  return service;
}

// A buffer from LocalAlloc, freed with LocalFree.
struct LocalText {
  wchar_t* text = nullptr;
  ~LocalText() {
    if (text != nullptr) LocalFree(text);
  }
};

}  // namespace

base::Result<bool> service_exists() {
  DWORD error = 0;
  ServiceHandle service = open_service(SERVICE_QUERY_STATUS, &error);
  if (service) return true;
  if (error == ERROR_SERVICE_DOES_NOT_EXIST) return false;
  return base::Error(std::string(kWinapiError));
}

std::optional<ServiceState> service_state() {
  DWORD error = 0;
  ServiceHandle service = open_service(SERVICE_QUERY_STATUS, &error);
  if (!service) return std::nullopt;
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  if (!QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof status,
                            &needed)) {
    return std::nullopt;
  }
  return service_state_from_raw(status.dwCurrentState);
}

std::optional<std::string> read_service_sddl() {
  DWORD error = 0;
  ServiceHandle service = open_service(READ_CONTROL, &error);
  if (!service) return std::nullopt;
  DWORD needed = 0;
  QueryServiceObjectSecurity(service.get(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
  if (needed == 0 || needed > 64 * 1024) return std::nullopt;
  std::vector<BYTE> descriptor(needed);
  if (!QueryServiceObjectSecurity(service.get(), DACL_SECURITY_INFORMATION, descriptor.data(), needed, &needed)) {
    return std::nullopt;
  }
  LocalText sddl;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor.data(), SDDL_REVISION_1,
                                                            DACL_SECURITY_INFORMATION, &sddl.text, nullptr)) {
    return std::nullopt;
  }
  if (sddl.text == nullptr) return std::string();
  return base::win::from_wide(sddl.text);
}

}  // namespace selk::guardian
