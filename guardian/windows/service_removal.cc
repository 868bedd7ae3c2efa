#include "guardian/windows/service_removal.h"

#include <windows.h>

#include <string>

#include "base/os/handle_win.h"
#include "guardian/common/cli.h"

namespace selk::guardian {

using base::win::ServiceHandle;

base::Status delete_guardian_service() {
  const base::Error failed("delete " + std::string(kServiceName) + ": IO error in winapi call");
  SC_HANDLE service_handle = nullptr;
  {
    ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (manager.get() == nullptr) return failed;
    service_handle = OpenServiceW(manager.get(), L"SelkGuardian", DELETE);
  }
  ServiceHandle service(service_handle);
  if (service.get() == nullptr || !DeleteService(service.get())) return failed;
  return base::ok_status();
}

}  // namespace selk::guardian
