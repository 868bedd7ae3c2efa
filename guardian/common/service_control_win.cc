#include <windows.h>
// clang-format off
#include <sddl.h>
// clang-format on

#include <vector>

#include "base/os/error.h"
#include "base/os/handle_win.h"
#include "base/os/wide_win.h"
#include "guardian/common/cli.h"
#include "guardian/common/service_control.h"

namespace selk::guardian {
namespace {

using base::win::ServiceHandle;

constexpr wchar_t kName[] = L"SelkGuardian";

// A failed opening, with the system's code kept for the callers that tell a missing service apart.
struct Opened {
  ServiceHandle handle;
  DWORD code = 0;
};

Opened open_service_manager(DWORD access) {
  Opened opened{ServiceHandle(OpenSCManagerW(nullptr, nullptr, access))};
  if (!opened.handle.valid()) opened.code = GetLastError();
  return opened;
}

Opened open_guardian_service(const ServiceHandle& manager, DWORD access) {
  Opened opened{ServiceHandle(OpenServiceW(manager.get(), kName, access))};
  if (!opened.handle.valid()) opened.code = GetLastError();
  return opened;
}

// The manager (connect access) and the service; the failed call's name and the system's sentence.
base::Result<std::pair<ServiceHandle, ServiceHandle>> open_guardian_service_handles(DWORD access) {
  Opened manager = open_service_manager(SC_MANAGER_CONNECT);
  if (!manager.handle.valid()) return base::os_error("OpenSCManager", static_cast<int>(manager.code));
  Opened service = open_guardian_service(manager.handle, access);
  if (!service.handle.valid()) return base::os_error("OpenService", static_cast<int>(service.code));
  return std::make_pair(std::move(manager.handle), std::move(service.handle));
}

std::optional<SERVICE_STATUS_PROCESS> query_status() {
  Opened manager = open_service_manager(SC_MANAGER_CONNECT);
  if (!manager.handle.valid()) return std::nullopt;
  Opened service = open_guardian_service(manager.handle, SERVICE_QUERY_STATUS);
  if (!service.handle.valid()) return std::nullopt;
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  if (!QueryServiceStatusEx(service.handle.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                            sizeof status, &needed)) {
    return std::nullopt;
  }
  return status;
}

base::Error layer_error(const std::string& prefix = "") {
  return base::Error(prefix.empty() ? std::string(kServiceLayerError)
                                    : prefix + ": " + std::string(kServiceLayerError));
}

std::wstring wide(std::string_view text) { return base::win::to_wide(text).value_or(std::wstring()); }

}  // namespace

bool service_manager_available() { return true; }

std::shared_ptr<void> hold_service_manager() {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) return nullptr;
  return std::shared_ptr<void>(manager,
                               [](void* handle) { CloseServiceHandle(static_cast<SC_HANDLE>(handle)); });
}

uint32_t service_state() {
  std::optional<SERVICE_STATUS_PROCESS> status = query_status();
  if (!status || status->dwCurrentState < 1 || status->dwCurrentState > 7) return kServiceStateNone;
  return status->dwCurrentState;
}

std::optional<uint32_t> service_process_id() {
  std::optional<SERVICE_STATUS_PROCESS> status = query_status();
  if (!status || status->dwCurrentState != SERVICE_RUNNING || status->dwProcessId == 0) return std::nullopt;
  return status->dwProcessId;
}

base::Result<bool> service_exists() {
  Opened manager = open_service_manager(SC_MANAGER_CONNECT);
  if (!manager.handle.valid()) return layer_error();
  Opened service = open_guardian_service(manager.handle, SERVICE_QUERY_STATUS);
  if (service.handle.valid()) return true;
  if (service.code == ERROR_SERVICE_DOES_NOT_EXIST) return false;
  return layer_error();
}

base::Status start_guardian_service() {
  Opened manager = open_service_manager(SC_MANAGER_CONNECT);
  if (!manager.handle.valid()) return layer_error();
  Opened service = open_guardian_service(manager.handle, SERVICE_QUERY_STATUS | SERVICE_START);
  if (!service.handle.valid()) return layer_error();
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  if (QueryServiceStatusEx(service.handle.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                           sizeof status, &needed) &&
      status.dwCurrentState == SERVICE_RUNNING) {
    return base::ok_status();
  }
  if (!StartServiceW(service.handle.get(), 0, nullptr))
    return layer_error("start " + std::string(kServiceName));
  return base::ok_status();
}

std::optional<std::string> read_service_sddl() {
  base::Result<std::pair<ServiceHandle, ServiceHandle>> handles = open_guardian_service_handles(READ_CONTROL);
  if (!handles.ok()) return std::nullopt;
  const SC_HANDLE service = handles->second.get();
  DWORD needed = 0;
  if (QueryServiceObjectSecurity(service, DACL_SECURITY_INFORMATION, nullptr, 0, &needed) ||
      GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0) {
    return std::nullopt;
  }
  // 8-byte aligned, one unit more than the size asked for.
  std::vector<uint64_t> buffer(needed / 8 + 1);
  const DWORD size = static_cast<DWORD>(buffer.size() * 8);
  if (!QueryServiceObjectSecurity(service, DACL_SECURITY_INFORMATION, buffer.data(), size, &needed)) {
    return std::nullopt;
  }
  base::win::LocalPtr<LPWSTR> text;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(buffer.data(), SDDL_REVISION_1,
                                                            DACL_SECURITY_INFORMATION, text.out(), nullptr)) {
    return std::nullopt;
  }
  if (text.get() == nullptr) return std::string();
  return base::win::from_wide_lenient(text.get());
}

base::Status set_service_sddl(std::string_view sddl) {
  base::win::LocalPtr<PSECURITY_DESCRIPTOR> descriptor;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(wide(sddl).c_str(), SDDL_REVISION_1,
                                                            descriptor.out(), nullptr)) {
    return base::os_error("security descriptor", static_cast<int>(GetLastError()));
  }
  SELK_ASSIGN_OR_RETURN(auto handles, open_guardian_service_handles(WRITE_DAC | WRITE_OWNER));
  if (!SetServiceObjectSecurity(handles.second.get(), DACL_SECURITY_INFORMATION, descriptor.get())) {
    return base::os_error("SetServiceObjectSecurity", static_cast<int>(GetLastError()));
  }
  return base::ok_status();
}

base::Result<std::string> register_with_service_manager(const GuardianServiceInfo& info) {
  Opened manager = open_service_manager(SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE);
  if (!manager.handle.valid()) return layer_error("service manager");
  const DWORD access = SERVICE_QUERY_CONFIG | SERVICE_CHANGE_CONFIG | SERVICE_QUERY_STATUS | SERVICE_START;
  const std::wstring name = wide(info.name), display = wide(info.display_name), image = wide(info.image_path);
  std::string word;
  ServiceHandle service(OpenServiceW(manager.handle.get(), name.c_str(), access));
  if (service.valid()) {
    if (!ChangeServiceConfigW(service.get(), SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                              SERVICE_ERROR_NORMAL, image.c_str(), L"", nullptr, L"\0", nullptr, nullptr,
                              display.c_str())) {
      return layer_error("update " + info.name + " (is the upgrade window open?)");
    }
    word = "updated";
  } else {
    // Whatever kept it from opening: a service that exists but refuses the access fails here.
    service =
        ServiceHandle(CreateServiceW(manager.handle.get(), name.c_str(), display.c_str(), access,
                                     SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                     image.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
    if (!service.valid()) return layer_error("create " + info.name);
    word = "created";
  }
  std::wstring description = wide(info.description);
  SERVICE_DESCRIPTIONW described{description.data()};
  if (!ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_DESCRIPTION, &described)) {
    return layer_error("description");
  }
  std::vector<SC_ACTION> actions;
  for (uint32_t delay : info.restart_delays_ms) actions.push_back(SC_ACTION{SC_ACTION_RESTART, delay});
  SERVICE_FAILURE_ACTIONSW failure{};
  failure.dwResetPeriod = info.failure_reset_s;
  failure.cActions = static_cast<DWORD>(actions.size());
  failure.lpsaActions = actions.data();
  if (!ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_FAILURE_ACTIONS, &failure)) {
    return layer_error("failure actions");
  }
  SERVICE_FAILURE_ACTIONS_FLAG flag{TRUE};
  // A manager that does not know the setting at all (Wine's) applies the actions to crashes
  // only; the service is registered all the same. Windows knows it since Vista.
  if (!ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &flag) &&
      GetLastError() != ERROR_INVALID_LEVEL) {
    return layer_error("failure flag");
  }
  return word;
}

}  // namespace selk::guardian
