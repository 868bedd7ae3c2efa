#include <windows.h>
#include <wtsapi32.h>

#include "app/platform/windows/session.h"
#include "app/platform/windows/win32_declarations_win.h"
#include "base/os/handle_win.h"
#include "base/os/wide_win.h"

namespace selk::app::platform {
namespace {

using base::win::ServiceHandle;
using base::win::WtsMemory;

class Win32Sessions final : public Sessions {
 public:
  std::uint32_t own_session() const override {
    DWORD session = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) return 0;
    return session;
  }

  std::uint32_t console_session() const override { return WTSGetActiveConsoleSessionId(); }

  bool session_locked() const override {
    WtsMemory buffer;
    DWORD bytes = 0;
    if (!WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, win32::kWtsSessionInfoEx,
                                     buffer.out(), &bytes))
      return false;
    if (buffer.get() == nullptr || bytes < sizeof(win32::WTSINFOEXW)) return false;
    const auto* info = reinterpret_cast<const win32::WTSINFOEXW*>(buffer.get());
    return info->Level == 1 && info->Data.WTSInfoExLevel1.SessionFlags == win32::kWtsSessionStateLock;
  }

  ServiceState service_state(std::string_view service_name) const override {
    ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (manager.get() == nullptr) return ServiceState::kUnknown;
    auto name = base::win::to_wide(service_name);
    if (!name) return ServiceState::kUnknown;
    ServiceHandle service(OpenServiceW(manager.get(), name->c_str(), SERVICE_QUERY_STATUS));
    if (service.get() == nullptr) {
      return GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST ? ServiceState::kNotInstalled
                                                            : ServiceState::kUnknown;
    }
    SERVICE_STATUS status = {};
    if (!QueryServiceStatus(service.get(), &status)) return ServiceState::kUnknown;
    return service_state_from_status(status.dwCurrentState);
  }
};

}  // namespace

std::unique_ptr<Sessions> system_sessions() { return std::make_unique<Win32Sessions>(); }

}  // namespace selk::app::platform
