#include <windows.h>
#include <wtsapi32.h>

#include "app/platform/windows/session.h"
#include "app/platform/windows/win32_declarations_win.h"
#include "base/os/wide_win.h"

namespace selk::app::platform {
namespace {

// A service manager or service handle, closed with CloseServiceHandle (a failed close is ignored).
class UniqueServiceHandle {
 public:
  explicit UniqueServiceHandle(SC_HANDLE handle) : handle_(handle) {}
  UniqueServiceHandle(const UniqueServiceHandle&) = delete;
  UniqueServiceHandle& operator=(const UniqueServiceHandle&) = delete;
  ~UniqueServiceHandle() {
    if (handle_ != nullptr) CloseServiceHandle(handle_);
  }
  SC_HANDLE get() const { return handle_; }

 private:
  SC_HANDLE handle_;
};

// A buffer the session query allocated, freed with WTSFreeMemory.
class WtsBuffer {
 public:
  WtsBuffer() = default;
  WtsBuffer(const WtsBuffer&) = delete;
  WtsBuffer& operator=(const WtsBuffer&) = delete;
  ~WtsBuffer() {
    if (data_ != nullptr) WTSFreeMemory(data_);
  }
  LPWSTR* out() { return &data_; }
  const void* get() const { return data_; }

 private:
  LPWSTR data_ = nullptr;
};

class Win32Sessions final : public Sessions {
 public:
  std::uint32_t own_session() const override {
    DWORD session = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) return 0;
    return session;
  }

  std::uint32_t console_session() const override { return WTSGetActiveConsoleSessionId(); }

  bool session_locked() const override {
    WtsBuffer buffer;
    DWORD bytes = 0;
    if (!WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, win32::kWtsSessionInfoEx,
                                     buffer.out(), &bytes))
      return false;
    if (buffer.get() == nullptr || bytes < sizeof(win32::WTSINFOEXW)) return false;
    const auto* info = static_cast<const win32::WTSINFOEXW*>(buffer.get());
    return info->Level == 1 && info->Data.WTSInfoExLevel1.SessionFlags == win32::kWtsSessionStateLock;
  }

  ServiceState service_state(std::string_view service_name) const override {
    UniqueServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (manager.get() == nullptr) return ServiceState::kUnknown;
    auto name = base::win::to_wide(service_name);
    if (!name) return ServiceState::kUnknown;
    UniqueServiceHandle service(OpenServiceW(manager.get(), name->c_str(), SERVICE_QUERY_STATUS));
    if (service.get() == nullptr) {
      return GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST ? ServiceState::kNotInstalled : ServiceState::kUnknown;
    }
    SERVICE_STATUS status = {};
    if (!QueryServiceStatus(service.get(), &status)) return ServiceState::kUnknown;
    return service_state_from_status(status.dwCurrentState);
  }
};

}  // namespace

std::unique_ptr<Sessions> system_sessions() { return std::make_unique<Win32Sessions>(); }

}  // namespace selk::app::platform
