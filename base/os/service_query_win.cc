#include <windows.h>

#include <cstdint>
#include <vector>

#include "base/os/error.h"
#include "base/os/handle_win.h"
#include "base/os/service_query.h"
#include "base/os/wide_win.h"

namespace selk::base {

Result<std::optional<ServiceFacts>> query_service(std::string_view name) {
  const auto wide = win::to_wide(name);
  if (!wide) return Error("OpenService: the service name is not Unicode text");
  win::ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager.valid()) return os_error("OpenSCManager", static_cast<int>(GetLastError()));
  // Exactly the two rights interactive users hold on the guardian's service.
  win::ServiceHandle service(
      OpenServiceW(manager.get(), wide->c_str(), SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG));
  if (!service.valid()) {
    const DWORD code = GetLastError();
    if (code == ERROR_SERVICE_DOES_NOT_EXIST) return std::optional<ServiceFacts>();
    return os_error("OpenService", static_cast<int>(code));
  }
  ServiceFacts facts;
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  if (!QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                            sizeof status, &needed)) {
    return os_error("QueryServiceStatusEx", static_cast<int>(GetLastError()));
  }
  if (status.dwCurrentState != SERVICE_STOPPED) facts.pid = status.dwProcessId;
  QueryServiceConfigW(service.get(), nullptr, 0, &needed);
  // Whole words, so the record at the buffer's start is aligned.
  std::vector<uint64_t> buffer(needed / 8 + 1);
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  if (!QueryServiceConfigW(service.get(), config, static_cast<DWORD>(buffer.size() * 8), &needed)) {
    return os_error("QueryServiceConfig", static_cast<int>(GetLastError()));
  }
  if (config->lpBinaryPathName != nullptr)
    facts.command_line = win::from_wide_lenient(config->lpBinaryPathName);
  if (config->lpServiceStartName != nullptr)
    facts.account = win::from_wide_lenient(config->lpServiceStartName);
  return std::optional<ServiceFacts>(std::move(facts));
}

}  // namespace selk::base
