#include <windows.h>

#include "guardian/common/service_entry.h"

namespace selk::guardian {
namespace {

// The dispatcher calls the service's entry without a context: the run and the status handle
// are handed over through these, set before the dispatcher starts and read on the service's thread.
std::function<base::Status()>* g_run = nullptr;
SERVICE_STATUS_HANDLE g_status = nullptr;

wchar_t kServiceName[] = L"SelkGuardian";

DWORD WINAPI control_handler(DWORD control, DWORD, LPVOID, LPVOID) {
  return service_control_handler(control);
}

class Win32ServiceManager final : public ServiceManager {
 public:
  base::Status register_control_handler() override {
    g_status = RegisterServiceCtrlHandlerExW(kServiceName, control_handler, nullptr);
    if (g_status == nullptr) return base::Error("IO error in winapi call");
    return base::ok_status();
  }
  void report(const ServiceStatusReport& r) override {
    SERVICE_STATUS status{r.service_type,      r.current_state, r.controls_accepted, r.win32_exit_code,
                          r.service_exit_code, r.checkpoint,    r.wait_hint};
    SetServiceStatus(g_status, &status);
  }
};

void WINAPI service_main(DWORD, LPWSTR*) {
  Win32ServiceManager manager;
  service_main_body(manager, *g_run);
}

}  // namespace

base::Status run_service_dispatcher(std::function<base::Status()> run) {
  g_run = &run;
  SERVICE_TABLE_ENTRYW table[] = {{kServiceName, service_main}, {nullptr, nullptr}};
  const bool served = StartServiceCtrlDispatcherW(table) != FALSE;
  g_run = nullptr;
  if (!served) return base::Error("IO error in winapi call");
  return base::ok_status();
}

}  // namespace selk::guardian
